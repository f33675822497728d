#pragma once

#include "ConnectionPool.h"
#include "CountStore.h"
#include "GroupCommit.h"

#include <filesystem>
#include <memory>

namespace site {

// The counts in one SQLite file, in WAL mode. One connection writes, in group
// commits; reads take one of a few other connections, which the log lets
// read the last commit while a write is going on.
class SqliteCountStore final : public CountStore, private CountWriter {
public:
    // Opens or creates the file and brings its tables up to date; throws
    // std::runtime_error when it cannot.
    explicit SqliteCountStore(const std::filesystem::path& file);
    ~SqliteCountStore() override;

    long long online() override;
    Usage usage(const std::string& counter, const std::string& day) override;
    long long counterCount() override;
    void submit(Change change, Then then) override;

    class Connection;
    struct Reader;

private:
    void write(BatchPlan& plan) override;

    std::filesystem::path file_;
    std::unique_ptr<Connection> writer_;
    struct Writes;
    std::unique_ptr<Writes> writes_;
    ConnectionPool<Reader> readers_;
    OnlineCount online_;
    // Made last and ended first: its threads use all of the above.
    std::unique_ptr<GroupCommit> commits_;
};

}  // namespace site
