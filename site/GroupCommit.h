#pragma once

#include "CountStore.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace site {

// The online count as committed, with the number of times it was written
// (which orders two values read at different times).
struct OnlineSnapshot {
    long long n = 0;
    long long changes = -1;
};

// What one batch writes, in the order its rows are locked: per counter (in
// one fixed order) the uses of each day, then its total; the online count
// last, as every batch of every server needs it. The writer fills in the
// counts after it.
struct BatchPlan {
    struct Step {
        std::string counter;
        std::string day;     // uses of this day,
        bool total = false;  // or else the counter's total
        long long add = 0;
        long long after = 0;
    };
    std::vector<Step> steps;
    long long arrivals = 0;
    long long leaves = 0;
    long long onlineBefore = 0;  // only when there are arrivals or leaves
    OnlineSnapshot onlineAfter;
};

// The database side of a group commit.
class CountWriter {
public:
    virtual ~CountWriter() = default;
    // Writes the plan in one transaction, every row with an atomic update
    // (the online count floored at 0, arrivals applied before leaves), and
    // fills in its counts. Returns once the transaction is durable. Throws
    // when it was not committed, except that a commit cut off by a lost
    // connection leaves it open whether it was.
    virtual void write(BatchPlan& plan) = 0;
};

// Counting requests go to one writer thread, which writes all that arrived
// while it wrote the previous batch in one transaction, made durable with
// one flush; then it reports each change's own count and takes the next.
// Nobody waits for a batch: each change is reported through its callback.
//
// Under load, the clients just answered come back at once with their next
// change: the writer then waits a moment for as many changes as took part
// in the last round (those answered and those queued meanwhile), so that
// one commit serves them all instead of a commit each for the first few.
// It waits no longer than twice what the last write took, and not at all
// when the last round had only one change.
class GroupCommit {
public:
    // `durable` is told the online count after each batch that changed it.
    GroupCommit(CountWriter& writer, std::function<void(OnlineSnapshot)> durable);
    // Writes what is still queued, then ends its thread.
    ~GroupCommit();
    GroupCommit(const GroupCommit&) = delete;
    GroupCommit& operator=(const GroupCommit&) = delete;

    // Queues the change; `then` is called on the writer thread once its
    // batch is durable, with its own result, or with the batch's failure.
    void submit(CountStore::Change change, CountStore::Then then);

    // One change and, once durable, its result.
    struct Change : CountStore::Change {
        long long online = 0;     // Arrive and Leave: the count after it
        CountStore::Usage usage;  // Use: the counts after it
        CountStore::Then then;
    };

    // The plan of a batch, and once written the result of each change as if
    // the batch had been applied one change after the other: uses in their
    // order, arrivals before leaves.
    static BatchPlan plan(const std::vector<Change*>& changes);
    static void fillIn(const BatchPlan& plan, const std::vector<Change*>& changes);

private:
    void run();

    CountWriter& writer_;
    std::function<void(OnlineSnapshot)> durable_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<std::unique_ptr<Change>> queue_;
    // While the writer holds a batch back: the number of queued changes that
    // wakes it (one when it is idle).
    std::size_t wakeAt_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

// The online count for the many reads of it: served from memory, as this
// server last made it durable or fetched it. Fetched again from the database
// when older than `maxAge` (another server may have changed it); a read
// that finds a fetch under way takes the value there is meanwhile, so reads
// never queue behind the database.
class OnlineCount {
public:
    using Fetch = std::function<OnlineSnapshot()>;
    OnlineCount(std::chrono::milliseconds maxAge, Fetch fetch);

    // Throws what the fetch throws when it has to wait for one.
    long long get();
    // Takes a durable value unless a later one is known already.
    void publish(OnlineSnapshot s);

private:
    const std::chrono::milliseconds maxAge_;
    Fetch fetch_;
    std::mutex mutex_;
    std::condition_variable fetched_;
    OnlineSnapshot value_;
    std::chrono::steady_clock::time_point at_;
    bool fetching_ = false;
};

}  // namespace site
