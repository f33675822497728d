#include "PostgresCountStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <vector>

namespace site {

namespace {

// The layout this server writes: 2 added the running totals and the version
// table to the first layout (online and uses only).
constexpr long long kLayout = 2;

// How many connections of one server read at the same time at most.
constexpr std::size_t kReaders = 4;

// After a failed attempt to connect, calls fail at once for this long
// instead of trying again, so a database that is down is not hammered.
constexpr std::chrono::milliseconds kRetryPause{250};

// Serialises bringing the tables up to date when several servers start at
// once (a transaction-scoped advisory lock of this number).
constexpr long long kLayoutLock = 0x4d75677354697465;

// libpq's messages run over several lines; the log gets one.
std::string oneLine(const char* message) {
    std::string out;
    bool space = false;
    for (const char* p = message ? message : ""; *p; ++p) {
        const bool blank = *p == '\n' || *p == '\t' || *p == '\r' || *p == ' ';
        if (blank) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += *p;
    }
    return out.empty() ? "no reason given" : out;
}

// Opens a connection with defaults that the URI may override: a bounded wait
// to connect, and (over TCP) a bounded wait for sent data to be taken, so a
// vanished database is noticed instead of hanging the writer.
PGconn* connectTo(const std::string& uri) {
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"5", "10000", "mugsmith-site", uri.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 1);
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

long long number(const Result& r, int column = 0) {
    if (PQntuples(r.get()) < 1 || PQgetisnull(r.get(), 0, column)) return 0;
    return std::stoll(PQgetvalue(r.get(), 0, column));
}

// Runs one command on the connection made for bringing the tables up to
// date; throws with the database's reason.
Result must(PGconn* c, const std::string& sql) {
    Result r(PQexec(c, sql.c_str()), &PQclear);
    const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw std::runtime_error("PostgreSQL: " + oneLine(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(c)));
    return r;
}

// Creates the tables, or brings the first layout (online and uses, no
// version) up to this one, in one transaction: counts are never lost or
// counted twice, however often it runs and however many servers start at once.
void bringUpToDate(const std::string& uri) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> c(connectTo(uri), &PQfinish);
    if (!c || PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to PostgreSQL: " + oneLine(c ? PQerrorMessage(c.get()) : "out of memory"));
    must(c.get(), "SET client_min_messages = warning");  // no notices for tables that exist
    must(c.get(), "BEGIN");
    must(c.get(), "SELECT pg_advisory_xact_lock(" + std::to_string(kLayoutLock) + ")");
    must(c.get(), "CREATE TABLE IF NOT EXISTS online (id INTEGER PRIMARY KEY CHECK (id = 1), n BIGINT NOT NULL)");
    must(c.get(), "INSERT INTO online (id, n) VALUES (1, 0) ON CONFLICT DO NOTHING");
    must(c.get(), "CREATE TABLE IF NOT EXISTS uses (counter TEXT NOT NULL, day TEXT NOT NULL, n BIGINT NOT NULL,"
                  " PRIMARY KEY (counter, day))");
    must(c.get(), "CREATE TABLE IF NOT EXISTS layout_version (version INTEGER NOT NULL)");
    const long long version = std::max(number(must(c.get(), "SELECT coalesce(max(version), 1) FROM layout_version")), 1LL);
    if (version > kLayout)
        throw std::runtime_error("the count tables are of layout " + std::to_string(version) + ", newer than this server's " +
                                 std::to_string(kLayout));
    if (version < 2) {
        must(c.get(), "CREATE TABLE totals (counter TEXT PRIMARY KEY, n BIGINT NOT NULL)");
        must(c.get(), "INSERT INTO totals (counter, n) SELECT counter, sum(n) FROM uses GROUP BY counter");
    }
    must(c.get(), "DELETE FROM layout_version");
    must(c.get(), "INSERT INTO layout_version (version) VALUES (" + std::to_string(kLayout) + ")");
    must(c.get(), "COMMIT");
}

// Every statement the site runs, prepared on each connection when it opens.
struct Prepared {
    const char* name;
    const char* sql;
};
constexpr Prepared kStatements[] = {
    {"online", "SELECT n FROM online WHERE id = 1"},
    // One statement, so both counts come from the same commit.
    {"usage", "SELECT coalesce((SELECT n FROM totals WHERE counter = $1), 0),"
              " coalesce((SELECT n FROM uses WHERE counter = $1 AND day = $2), 0)"},
    {"lock_online", "SELECT n FROM online WHERE id = 1 FOR UPDATE"},
    {"set_online", "UPDATE online SET n = $1 WHERE id = 1"},
    {"add_uses", "INSERT INTO uses (counter, day, n) VALUES ($1, $2, $3)"
                 " ON CONFLICT (counter, day) DO UPDATE SET n = uses.n + EXCLUDED.n RETURNING n"},
    {"add_total", "INSERT INTO totals (counter, n) VALUES ($1, $2)"
                  " ON CONFLICT (counter) DO UPDATE SET n = totals.n + EXCLUDED.n RETURNING n"},
};

}  // namespace

void PostgresCountStore::Health::lost(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (down_) return;
    down_ = true;
    ++outages_;
    std::cerr << "mugsmith-site: lost the connection to PostgreSQL (" << why << "); answering 503 until it is back"
              << std::endl;
}

void PostgresCountStore::Health::connected() {
    std::lock_guard lock(mutex_);
    if (!down_) return;
    down_ = false;
    std::cerr << "mugsmith-site: connected to PostgreSQL again" << std::endl;
}

std::uint64_t PostgresCountStore::Health::outages() {
    std::lock_guard lock(mutex_);
    return outages_;
}

// One connection, opened when first used and again after it was lost.
class PostgresCountStore::Connection {
public:
    Connection(const std::string& uri, Health& health) : uri_(uri), health_(health) {}
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Called before each unit of work (a read, a transaction), never inside
    // one: connects when there is no connection or it predates the last
    // outage. Throws Unavailable when the database cannot be reached.
    void ready() {
        if (conn_ && seenOutages_ != health_.outages()) close();
        if (conn_) return;
        if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < kRetryPause)
            throw Unavailable("PostgreSQL is not reachable");
        seenOutages_ = health_.outages();
        conn_ = connectTo(uri_);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = oneLine(conn_ ? PQerrorMessage(conn_) : "out of memory");
            close();
            failedAt_ = std::chrono::steady_clock::now();
            health_.lost(why);
            throw Unavailable(why);
        }
        failedAt_.reset();
        // The server's own word on why it ends a connection comes as a notice
        // before the connection breaks; it goes into the log line.
        PQsetNoticeProcessor(
            conn_, [](void* self, const char* message) { static_cast<Connection*>(self)->notice_ = oneLine(message); }, this);
        notice_.clear();
        try {
            for (const Prepared& p : kStatements) check(PQprepare(conn_, p.name, p.sql, 0, nullptr));
            // Every count is answered only once it is on the database's
            // disk, whatever the database's default.
            command("SET synchronous_commit = on");
        } catch (...) {
            close();  // half set up: the next call starts afresh
            throw;
        }
        health_.connected();
    }

    // Runs a prepared statement on the connection ready() made.
    Result run(const char* name, std::initializer_list<std::string> params = {}) {
        if (!conn_) throw Unavailable("PostgreSQL is not connected");
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        return check(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    }

    Result command(const char* sql) {
        if (!conn_) throw Unavailable("PostgreSQL is not connected");
        return check(PQexec(conn_, sql));
    }

    // Ends an open transaction; nothing when there is none or the
    // connection is gone (the database then ends it by itself).
    void rollback() noexcept {
        if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    }

private:
    Result check(PGresult* raw) {
        Result r(raw, &PQclear);
        const ExecStatusType s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return r;
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string why = oneLine(r && *PQresultErrorMessage(r.get()) ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
        // Connection failures (08), the server shutting down or starting up
        // (57P), and errors that never reached the server.
        const std::string code = state ? state : "";
        if (PQstatus(conn_) != CONNECTION_OK || code.empty() || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) {
            const std::string told = notice_.empty() ? why : notice_;
            close();
            health_.lost(told);
            throw Unavailable(told);
        }
        throw std::runtime_error("PostgreSQL: " + why);
    }

    void close() {
        if (conn_) PQfinish(conn_);
        conn_ = nullptr;
    }

    const std::string uri_;
    Health& health_;
    PGconn* conn_ = nullptr;
    std::string notice_;  // the last notice of the server
    std::uint64_t seenOutages_ = 0;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

PostgresCountStore::PostgresCountStore(std::string uri)
    : uri_((bringUpToDate(uri), std::move(uri))),
      writer_(std::make_unique<Connection>(uri_, health_)),
      readers_(kReaders, [this] { return std::make_unique<Connection>(uri_, health_); }),
      commits_(*this) {}

PostgresCountStore::~PostgresCountStore() = default;

long long PostgresCountStore::online() {
    auto c = readers_.take();
    c->ready();
    return number(c->run("online"));
}

CountStore::Usage PostgresCountStore::usage(const std::string& counter, const std::string& day) {
    auto c = readers_.take();
    c->ready();
    const Result r = c->run("usage", {counter, day});
    return {number(r, 0), number(r, 1)};
}

long long PostgresCountStore::arrive() { return commits_.arrive(); }

long long PostgresCountStore::leave() { return commits_.leave(); }

CountStore::Usage PostgresCountStore::countUse(const std::string& counter, const std::string& day) {
    return commits_.countUse(counter, day);
}

// The writer thread's side. Rows are locked by the statements themselves
// (FOR UPDATE, the upserts) until the commit: a batch of another server
// waits for them, and no count is read, changed in here and written back
// over another server's.
void PostgresCountStore::begin() {
    writer_->ready();
    writer_->command("BEGIN");
}

long long PostgresCountStore::lockOnline() { return number(writer_->run("lock_online")); }

void PostgresCountStore::setOnline(long long n) { writer_->run("set_online", {std::to_string(n)}); }

long long PostgresCountStore::addUses(const std::string& counter, const std::string& day, long long k) {
    return number(writer_->run("add_uses", {counter, day, std::to_string(k)}));
}

long long PostgresCountStore::addTotal(const std::string& counter, long long k) {
    return number(writer_->run("add_total", {counter, std::to_string(k)}));
}

void PostgresCountStore::commit() {
    // A transaction that failed on the way would "commit" as a rollback.
    const Result r = writer_->command("COMMIT");
    if (std::string(PQcmdStatus(r.get())) != "COMMIT") throw std::runtime_error("PostgreSQL rolled the batch back");
}

void PostgresCountStore::rollback() noexcept { writer_->rollback(); }

}  // namespace site
