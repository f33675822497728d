#pragma once

#include "ConnectionPool.h"
#include "CountStore.h"
#include "GroupCommit.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace site {

// The counts in a PostgreSQL database, shared by any number of site servers.
// One connection writes, in group commits; every change is an atomic update
// of its row, so totals stay exact whichever server counts. Reads take one
// of a few other connections, so they never wait for a write. A lost connection makes calls throw Unavailable (logged once
// per outage) until it is back.
class PostgresCountStore final : public CountStore, private CountWriter {
public:
    // Connects, creates the tables or brings an older layout up to date;
    // throws std::runtime_error when it cannot.
    explicit PostgresCountStore(std::string uri);
    ~PostgresCountStore() override;

    long long online() override;
    Usage usage(const std::string& counter, const std::string& day) override;
    long long counterCount() override;
    void submit(Change change, Then then) override;

    // Whether the database answered lately; logs when that changes.
    class Health {
    public:
        void lost(const std::string& why);
        void connected();
        // Counts the outages; a connection older than the last one is stale.
        std::uint64_t outages();

    private:
        std::mutex mutex_;
        bool down_ = false;
        std::uint64_t outages_ = 0;
    };

    class Connection;

private:
    void write(BatchPlan& plan) override;

    std::string uri_;
    Health health_;
    std::unique_ptr<Connection> writer_;
    ConnectionPool<Connection> readers_;
    OnlineCount online_;
    // Made last and ended first: its threads use all of the above.
    std::unique_ptr<GroupCommit> commits_;
};

}  // namespace site
