#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace site {

// The site's counts: users online, and per counter id the uses per day and in
// total. Every change is durable before it is reported done, so a reply sent
// after that is never lost by a crash or restart. Reads never wait for
// writes. Safe to call from any thread.
class CountStore {
public:
    struct Usage {
        long long total = 0;
        long long today = 0;
    };

    // The database cannot be reached for now (it is restarting, the network
    // is down); a later call may succeed. Nothing of the failed call counted,
    // except that a change whose commit was cut off may have been stored.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // One change of the counts: a user more (Arrive), a user fewer, never
    // below zero (Leave), or one use of `counter` on `day` (Use).
    struct Change {
        enum class Kind { Arrive, Leave, Use };
        Kind kind = Kind::Use;
        std::string counter;  // Use only
        std::string day;      // Use only
    };
    // A change once durable: the counts right after it, or why it failed.
    struct Outcome {
        long long online = 0;  // Arrive and Leave
        Usage usage;           // Use
        std::exception_ptr error;
    };
    using Then = std::function<void(const Outcome&)>;

    virtual ~CountStore() = default;

    virtual long long online() = 0;
    virtual Usage usage(const std::string& counter, const std::string& day) = 0;
    // How many counter ids have been counted at least once.
    virtual long long counterCount() = 0;

    // Returns at once; `then` is called once, on a thread of the store's,
    // when the change is durable or has failed. Changes that arrive together
    // share one commit, so a caller should not wait for its own: many
    // waiting threads would be needed to fill one commit.
    virtual void submit(Change change, Then then) = 0;
};

// How long a server may answer the online count from memory before it reads
// it again from the database, which another server may have changed. Its own
// changes show at once.
constexpr std::chrono::milliseconds kOnlineMaxAge{100};

// Whether `database` names a PostgreSQL database (a postgresql:// or
// postgres:// connection URI).
bool isPostgresUri(const std::string& database);

// Opens the counts: with an empty `database` the SQLite file `sqliteFile`,
// otherwise the PostgreSQL database it names. Creates the tables, or brings
// an older layout up to date, before it returns. Throws std::runtime_error
// when the database is unusable or not of a known kind.
std::unique_ptr<CountStore> openCountStore(const std::string& database, const std::filesystem::path& sqliteFile);

}  // namespace site
