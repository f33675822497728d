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

// The layout this server writes: 2 added the running totals, the online
// count's number of changes, the flushing rows and the version table to the
// first layout (online and uses only).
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
        must(c.get(), "ALTER TABLE online ADD COLUMN changes BIGINT NOT NULL DEFAULT 0");
        must(c.get(), "CREATE TABLE totals (counter TEXT PRIMARY KEY, n BIGINT NOT NULL)");
        must(c.get(), "INSERT INTO totals (counter, n) SELECT counter, sum(n) FROM uses GROUP BY counter");
        must(c.get(), "CREATE TABLE flushes (pid INTEGER PRIMARY KEY, n BIGINT NOT NULL)");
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
    {"online", "SELECT n, changes FROM online WHERE id = 1"},
    // One statement, so both counts come from the same commit.
    {"usage", "SELECT coalesce((SELECT n FROM totals WHERE counter = $1), 0),"
              " coalesce((SELECT n FROM uses WHERE counter = $1 AND day = $2), 0)"},
    {"counters", "SELECT count(*) FROM totals"},
    {"add_uses", "INSERT INTO uses (counter, day, n) VALUES ($1, $2, $3)"
                 " ON CONFLICT (counter, day) DO UPDATE SET n = uses.n + EXCLUDED.n RETURNING n"},
    {"add_total", "INSERT INTO totals (counter, n) VALUES ($1, $2)"
                  " ON CONFLICT (counter) DO UPDATE SET n = totals.n + EXCLUDED.n RETURNING n"},
    // Locks the row until the commit; the update then sees the same count.
    {"online_before", "SELECT n FROM online WHERE id = 1 FOR UPDATE"},
    {"move_online", "UPDATE online SET n = greatest(n + $1 - $2, 0), changes = changes + 1 WHERE id = 1"
                    " RETURNING n, changes"},
    // A write of the syncing connection's own row, committed synchronously.
    {"flush", "INSERT INTO flushes (pid, n) VALUES (pg_backend_pid(), 1)"
              " ON CONFLICT (pid) DO UPDATE SET n = flushes.n + 1"},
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
    // `setup` runs on every new connection once its statements are prepared.
    Connection(const std::string& uri, Health& health, std::string setup = {})
        : uri_(uri), health_(health), setup_(std::move(setup)) {}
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
            if (!setup_.empty()) command(setup_.c_str());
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

    // One statement of a pipeline: prepared, or else plain SQL.
    struct Query {
        const char* name = nullptr;
        std::vector<std::string> params;
        const char* sql = nullptr;
    };

    // Sends all queries at once and then reads their results, in one round
    // trip. Throws on the first that failed.
    std::vector<Result> pipeline(const std::vector<Query>& queries) {
        if (!conn_) throw Unavailable("PostgreSQL is not connected");
        if (!PQenterPipelineMode(conn_)) check(nullptr);
        for (const Query& q : queries) {
            std::vector<const char*> values;
            for (const std::string& p : q.params) values.push_back(p.c_str());
            const int sent = q.sql ? PQsendQueryParams(conn_, q.sql, 0, nullptr, nullptr, nullptr, nullptr, 0)
                                   : PQsendQueryPrepared(conn_, q.name, static_cast<int>(values.size()), values.data(),
                                                         nullptr, nullptr, 0);
            if (!sent) check(nullptr);
        }
        if (!PQpipelineSync(conn_)) check(nullptr);
        // Every result is read before any is judged, so that the connection
        // is back out of the pipeline whatever happened.
        std::vector<Result> results;
        for (size_t i = 0; i < queries.size(); ++i) {
            results.emplace_back(PQgetResult(conn_), &PQclear);
            if (!results.back()) check(nullptr);
            while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
        }
        Result end(PQgetResult(conn_), &PQclear);
        if (!end || PQresultStatus(end.get()) != PGRES_PIPELINE_SYNC || !PQexitPipelineMode(conn_)) check(end.release());
        for (Result& r : results) {
            // Those after a failure are only marked as skipped: the first
            // failure gives the reason.
            if (PQresultStatus(r.get()) != PGRES_PIPELINE_ABORTED) r = check(r.release());
        }
        for (Result& r : results)
            if (PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED) throw std::runtime_error("PostgreSQL: batch aborted");
        return results;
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
    const std::string setup_;
    PGconn* conn_ = nullptr;
    std::string notice_;  // the last notice of the server
    std::uint64_t seenOutages_ = 0;
    std::optional<std::chrono::steady_clock::time_point> failedAt_;
};

PostgresCountStore::PostgresCountStore(std::string uri)
    : uri_((bringUpToDate(uri), std::move(uri))),
      writer_(std::make_unique<Connection>(
          uri_, health_,
          // Every synchronous commit waits for the disk, whatever the
          // database's default; rows of connections that are gone go.
          "SET synchronous_commit = on;"
          " DELETE FROM flushes WHERE pid NOT IN (SELECT pid FROM pg_stat_activity WHERE pid IS NOT NULL)")),
      readers_(kReaders, [this] { return std::make_unique<Connection>(uri_, health_); }),
      online_(kOnlineMaxAge, [this] {
          auto c = readers_.take();
          c->ready();
          const Result r = c->run("online");
          return OnlineSnapshot{number(r, 0), number(r, 1)};
      }),
      commits_(std::make_unique<GroupCommit>(static_cast<CountWriter&>(*this), [this](OnlineSnapshot s) { online_.publish(s); })) {}

PostgresCountStore::~PostgresCountStore() { commits_.reset(); }

long long PostgresCountStore::online() { return online_.get(); }

CountStore::Usage PostgresCountStore::usage(const std::string& counter, const std::string& day) {
    auto c = readers_.take();
    c->ready();
    const Result r = c->run("usage", {counter, day});
    return {number(r, 0), number(r, 1)};
}

long long PostgresCountStore::counterCount() {
    auto c = readers_.take();
    c->ready();
    return number(c->run("counters", {}), 0);
}

void PostgresCountStore::submit(Change change, Then then) { commits_->submit(std::move(change), std::move(then)); }

// The writer thread's side, in one pipeline and so one round trip. Every
// row changes by an update of its own value in the database, under its row
// lock, so a batch of another server waits and then adds to it. The batch
// commits without waiting for the disk, so it holds those locks only for a
// moment; a second, tiny transaction (a write of the connection's own row)
// then commits synchronously, which flushes the log past the batch (the log
// is flushed in order) before anything is answered.
void PostgresCountStore::write(BatchPlan& plan) {
    writer_->ready();
    const bool presence = plan.arrivals || plan.leaves;
    std::vector<Connection::Query> queries;
    queries.push_back({nullptr, {}, "BEGIN"});
    queries.push_back({nullptr, {}, "SET LOCAL synchronous_commit = off"});
    for (const BatchPlan::Step& s : plan.steps) {
        if (s.total)
            queries.push_back({"add_total", {s.counter, std::to_string(s.add)}});
        else
            queries.push_back({"add_uses", {s.counter, s.day, std::to_string(s.add)}});
    }
    if (presence) {
        queries.push_back({"online_before", {}});
        queries.push_back({"move_online", {std::to_string(plan.arrivals), std::to_string(plan.leaves)}});
    }
    const size_t commit = queries.size();
    queries.push_back({nullptr, {}, "COMMIT"});
    queries.push_back({"flush", {}});
    std::vector<Result> results;
    try {
        results = writer_->pipeline(queries);
    } catch (...) {
        // A statement that failed leaves the transaction open and aborted.
        writer_->rollback();
        throw;
    }
    // A transaction that failed on the way would "commit" as a rollback.
    if (std::string(PQcmdStatus(results[commit].get())) != "COMMIT") throw std::runtime_error("PostgreSQL rolled the batch back");
    for (size_t i = 0; i < plan.steps.size(); ++i) plan.steps[i].after = number(results[i + 2]);
    if (presence) {
        plan.onlineBefore = number(results[commit - 2]);
        plan.onlineAfter = {number(results[commit - 1], 0), number(results[commit - 1], 1)};
    }
}

}  // namespace site
