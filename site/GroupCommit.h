#pragma once

#include "CountStore.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace site {

// One counting request, and once committed its result.
struct CountChange {
    enum class Kind { Arrive, Leave, Use };
    Kind kind = Kind::Use;
    std::string counter;  // Use only
    std::string day;      // Use only

    long long online = 0;      // Arrive and Leave: the count after it
    CountStore::Usage usage;   // Use: the counts after it
};

// What a batch needs of the database, all inside one transaction on the one
// writing connection. Each call throws when the database refuses it.
class CountWriter {
public:
    virtual ~CountWriter() = default;
    virtual void begin() = 0;
    // The online count, locked against every other writer until the
    // transaction ends.
    virtual long long lockOnline() = 0;
    virtual void setOnline(long long n) = 0;
    // Adds `k` uses of `counter` on `day`; returns that day's count after it.
    virtual long long addUses(const std::string& counter, const std::string& day, long long k) = 0;
    // Adds `k` to the total of `counter`; returns the total after it.
    virtual long long addTotal(const std::string& counter, long long k) = 0;
    // Returns once the transaction is durable.
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

// Writes every change of a batch in one transaction and fills in each one's
// result as if the batch had been applied one change after the other, in
// its order. All changes are stored, or (when it throws) none is, except that
// a commit cut off by a lost connection leaves it open whether they were.
void writeBatch(CountWriter& writer, const std::vector<CountChange*>& changes);

// A writer thread that commits, in one transaction, every change that was
// submitted while its previous transaction was being written: one durable
// commit serves all requests that arrived together, and each caller returns
// once its own change is durable.
class GroupCommit {
public:
    explicit GroupCommit(CountWriter& writer);
    // Writes what is still queued, then ends the thread.
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Each waits until its change is committed and returns its result, or
    // rethrows the failure of its batch.
    long long arrive();
    long long leave();
    CountStore::Usage countUse(const std::string& counter, const std::string& day);

private:
    struct Pending {
        CountChange* change = nullptr;
        bool done = false;
        std::exception_ptr error;
    };

    void submit(CountChange& change);
    void run();

    CountWriter& writer_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::vector<Pending*> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace site
