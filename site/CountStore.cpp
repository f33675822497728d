#include "CountStore.h"

#include <sqlite3.h>

#include <stdexcept>

namespace site {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// One prepared statement, finalized on every path out.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const std::string& text) {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
    }
    // Steps once; true while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    long long column(int index) { return sqlite3_column_int64(stmt_, index); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

CountStore::CountStore(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string() + ": " + why);
    }
    try {
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode=WAL");
        // FULL syncs the log on every commit: an answered count survives a
        // power cut too, not only a crash of this process.
        exec("PRAGMA synchronous=FULL");
        exec("CREATE TABLE IF NOT EXISTS online (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL)");
        exec("INSERT OR IGNORE INTO online (id, n) VALUES (1, 0)");
        exec("CREATE TABLE IF NOT EXISTS uses (counter TEXT NOT NULL, day TEXT NOT NULL, n INTEGER NOT NULL,"
             " PRIMARY KEY (counter, day)) WITHOUT ROWID");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

CountStore::~CountStore() { sqlite3_close(db_); }

void CountStore::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string(sql) + ": " + why);
    }
}

long long CountStore::scalar(const char* sql) {
    Statement st(db_, sql);
    const long long value = st.step() ? st.column(0) : 0;
    // Run to the end: an autocommit change commits there, and a failing
    // commit must raise before the count is answered.
    while (st.step()) {
    }
    return value;
}

long long CountStore::online() {
    std::lock_guard lock(mutex_);
    return scalar("SELECT n FROM online WHERE id = 1");
}

long long CountStore::arrive() {
    std::lock_guard lock(mutex_);
    return scalar("UPDATE online SET n = n + 1 WHERE id = 1 RETURNING n");
}

long long CountStore::leave() {
    std::lock_guard lock(mutex_);
    return scalar("UPDATE online SET n = max(n - 1, 0) WHERE id = 1 RETURNING n");
}

CountStore::Usage CountStore::readUsage(const std::string& counter, const std::string& day) {
    Statement st(db_, "SELECT coalesce(sum(n), 0), coalesce(sum(CASE WHEN day = ?2 THEN n END), 0)"
                      " FROM uses WHERE counter = ?1");
    st.bind(1, counter);
    st.bind(2, day);
    Usage u;
    if (st.step()) {
        u.total = st.column(0);
        u.today = st.column(1);
    }
    return u;
}

CountStore::Usage CountStore::countUse(const std::string& counter, const std::string& day) {
    std::lock_guard lock(mutex_);
    Statement st(db_, "INSERT INTO uses (counter, day, n) VALUES (?1, ?2, 1)"
                      " ON CONFLICT (counter, day) DO UPDATE SET n = n + 1");
    st.bind(1, counter);
    st.bind(2, day);
    st.step();
    return readUsage(counter, day);
}

CountStore::Usage CountStore::usage(const std::string& counter, const std::string& day) {
    std::lock_guard lock(mutex_);
    return readUsage(counter, day);
}

}  // namespace site
