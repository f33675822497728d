#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace site {

// The site's counts: users online, and per counter id the uses per day and in
// total. Every change is durable before the call returns, so a reply sent
// after it is never lost by a crash or restart. Reads never wait for writes.
// Safe to call from any thread.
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

    virtual ~CountStore() = default;

    virtual long long online() = 0;
    // One user more; returns the new count.
    virtual long long arrive() = 0;
    // One user fewer, never below zero; returns the new count.
    virtual long long leave() = 0;

    // Counts one use of `counter` on `day` and returns the counts after it.
    virtual Usage countUse(const std::string& counter, const std::string& day) = 0;
    virtual Usage usage(const std::string& counter, const std::string& day) = 0;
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
