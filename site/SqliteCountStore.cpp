#include "SqliteCountStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace site {

namespace {

// The layout this server writes: 2 added the running totals, the online
// count's number of changes and the version table to the first layout
// (online and uses only).
constexpr long long kLayout = 2;

// How many connections read at the same time at most.
constexpr std::size_t kReaders = 4;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// One prepared statement, kept for repeated use.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const std::string& text) {
        if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
    }
    void bind(int index, long long value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    }

    // Runs the bound statement to its end and returns the first row's
    // columns 0 and 1 (0 when there is no row). Reset on every path out, so
    // it holds no lock between uses.
    std::pair<long long, long long> run() {
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{stmt_};
        std::pair<long long, long long> first{0, 0};
        bool seen = false;
        for (;;) {
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_DONE) return first;
            if (rc != SQLITE_ROW) fail(db_, "step");
            if (!seen) first = {sqlite3_column_int64(stmt_, 0), sqlite3_column_int64(stmt_, 1)};
            seen = true;
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

class SqliteCountStore::Connection {
public:
    explicit Connection(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string() + ": " + why);
        }
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return db_; }

    void exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error(std::string(sql) + ": " + why);
        }
    }

    long long scalar(const char* sql) {
        Statement st(db_, sql);
        return st.run().first;
    }

private:
    sqlite3* db_ = nullptr;
};

struct SqliteCountStore::Reader {
    explicit Reader(const std::filesystem::path& file) : c(file) {}
    Connection c;
    Statement online{c.db(), "SELECT n, changes FROM online WHERE id = 1"};
    // One statement, so both counts come from the same commit.
    Statement usage{c.db(), "SELECT coalesce((SELECT n FROM totals WHERE counter = ?1), 0),"
                            " coalesce((SELECT n FROM uses WHERE counter = ?1 AND day = ?2), 0)"};
    Statement counters{c.db(), "SELECT count(*) FROM totals"};
};

// The writing connection's statements, prepared once.
struct SqliteCountStore::Writes {
    explicit Writes(sqlite3* db)
        : addUses(db, "INSERT INTO uses (counter, day, n) VALUES (?1, ?2, ?3)"
                      " ON CONFLICT (counter, day) DO UPDATE SET n = n + excluded.n RETURNING n"),
          addTotal(db, "INSERT INTO totals (counter, n) VALUES (?1, ?2)"
                       " ON CONFLICT (counter) DO UPDATE SET n = n + excluded.n RETURNING n"),
          online(db, "SELECT n FROM online WHERE id = 1"),
          moveOnline(db, "UPDATE online SET n = max(n + ?1 - ?2, 0), changes = changes + 1 WHERE id = 1 RETURNING n, changes") {}
    Statement addUses;
    Statement addTotal;
    Statement online;
    Statement moveOnline;
};

namespace {

// Creates the tables, or brings the first layout (online and uses, no
// version) up to this one, in one transaction: counts are never lost or
// counted twice, however often it runs.
void bringUpToDate(SqliteCountStore::Connection& c) {
    c.exec("BEGIN IMMEDIATE");
    try {
        c.exec("CREATE TABLE IF NOT EXISTS online (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL)");
        c.exec("INSERT INTO online (id, n) VALUES (1, 0) ON CONFLICT DO NOTHING");
        c.exec("CREATE TABLE IF NOT EXISTS uses (counter TEXT NOT NULL, day TEXT NOT NULL, n INTEGER NOT NULL,"
               " PRIMARY KEY (counter, day)) WITHOUT ROWID");
        c.exec("CREATE TABLE IF NOT EXISTS layout_version (version INTEGER NOT NULL)");
        const long long version = std::max(c.scalar("SELECT coalesce(max(version), 1) FROM layout_version"), 1LL);
        if (version > kLayout)
            throw std::runtime_error("the count tables are of layout " + std::to_string(version) +
                                     ", newer than this server's " + std::to_string(kLayout));
        if (version < 2) {
            c.exec("ALTER TABLE online ADD COLUMN changes INTEGER NOT NULL DEFAULT 0");
            c.exec("CREATE TABLE totals (counter TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID");
            c.exec("INSERT INTO totals (counter, n) SELECT counter, sum(n) FROM uses GROUP BY counter");
        }
        c.exec("DELETE FROM layout_version");
        c.exec(("INSERT INTO layout_version (version) VALUES (" + std::to_string(kLayout) + ")").c_str());
        c.exec("COMMIT");
    } catch (...) {
        sqlite3_exec(c.db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

SqliteCountStore::SqliteCountStore(const std::filesystem::path& file)
    : file_(file),
      writer_(std::make_unique<Connection>(file)),
      readers_(kReaders, [this] { return std::make_unique<Reader>(file_); }),
      online_(kOnlineMaxAge, [this] {
          auto r = readers_.take();
          const auto [n, changes] = r->online.run();
          return OnlineSnapshot{n, changes};
      }) {
    writer_->exec("PRAGMA journal_mode=WAL");
    // FULL flushes the log on every commit, so an answered count survives a
    // power cut too, not only a crash of this process; with the batches one
    // flush serves every request that arrived together.
    writer_->exec("PRAGMA synchronous=FULL");
    bringUpToDate(*writer_);
    writes_ = std::make_unique<Writes>(writer_->db());
    commits_ = std::make_unique<GroupCommit>(static_cast<CountWriter&>(*this), [this](OnlineSnapshot s) { online_.publish(s); });
}

SqliteCountStore::~SqliteCountStore() { commits_.reset(); }

long long SqliteCountStore::online() { return online_.get(); }

CountStore::Usage SqliteCountStore::usage(const std::string& counter, const std::string& day) {
    auto r = readers_.take();
    r->usage.bind(1, counter);
    r->usage.bind(2, day);
    const auto [total, today] = r->usage.run();
    return {total, today};
}

long long SqliteCountStore::counterCount() {
    auto r = readers_.take();
    return r->counters.run().first;
}

void SqliteCountStore::submit(Change change, Then then) { commits_->submit(std::move(change), std::move(then)); }

// The writer thread's side. BEGIN IMMEDIATE takes the file's write lock at
// once: the online count read below is the one the update changes.
void SqliteCountStore::write(BatchPlan& plan) {
    writer_->exec("BEGIN IMMEDIATE");
    try {
        for (BatchPlan::Step& s : plan.steps) {
            Statement& st = s.total ? writes_->addTotal : writes_->addUses;
            st.bind(1, s.counter);
            if (s.total) {
                st.bind(2, s.add);
            } else {
                st.bind(2, s.day);
                st.bind(3, s.add);
            }
            s.after = st.run().first;
        }
        if (plan.arrivals || plan.leaves) {
            plan.onlineBefore = writes_->online.run().first;
            writes_->moveOnline.bind(1, plan.arrivals);
            writes_->moveOnline.bind(2, plan.leaves);
            const auto [n, changes] = writes_->moveOnline.run();
            plan.onlineAfter = {n, changes};
        }
        writer_->exec("COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(writer_->db())) sqlite3_exec(writer_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace site
