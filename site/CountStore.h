#pragma once

#include <filesystem>
#include <mutex>
#include <string>

struct sqlite3;

namespace site {

// The site's counts in one SQLite file: users online, and per counter id the
// uses per day (the total is their sum). Every change is committed, and with
// synchronous=FULL written through, before the call returns, so a reply sent
// after it is never lost by a crash or restart. Safe to call from any thread.
class CountStore {
public:
    struct Usage {
        long long total = 0;
        long long today = 0;
    };

    // Opens or creates the file; throws std::runtime_error when it cannot.
    explicit CountStore(const std::filesystem::path& file);
    ~CountStore();
    CountStore(const CountStore&) = delete;
    CountStore& operator=(const CountStore&) = delete;

    long long online();
    // One user more; returns the new count.
    long long arrive();
    // One user fewer, never below zero; returns the new count.
    long long leave();

    // Counts one use of `counter` on `day` and returns the counts after it.
    Usage countUse(const std::string& counter, const std::string& day);
    Usage usage(const std::string& counter, const std::string& day);

private:
    void exec(const char* sql);
    long long scalar(const char* sql);
    Usage readUsage(const std::string& counter, const std::string& day);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace site
