#pragma once
// The throw-away PostgreSQL cluster of cluster.sh, for the site's tests and
// its benchmark.
#include <QProcess>
#include <QStringList>

#include <libpq-fe.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace sitetest {

class PostgresCluster {
public:
    // Uses the cluster that `stateFile` names when it exists (ctest's
    // fixture made it); otherwise creates one of its own, which goes again
    // with this object. ok() tells whether there is one.
    PostgresCluster(std::string script, std::filesystem::path stateFile)
        : script_(std::move(script)), state_(std::move(stateFile)) {
        if (!std::filesystem::exists(state_)) {
            state_ = std::filesystem::temp_directory_path() / ("mugsmith-pg-state-" + std::to_string(::getpid()));
            own_ = true;
            if (!run("create")) return;
        }
        std::ifstream in(state_);
        std::getline(in, dir_);
    }
    ~PostgresCluster() {
        if (own_) run("remove");
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return !dir_.empty(); }
    // The URI of one database of the cluster.
    std::string uri(const std::string& database) const { return "postgresql://postgres@/" + database + "?host=" + dir_; }

    // A new, empty database; returns its URI.
    std::string freshDatabase(const std::string& name) {
        sql("postgres", "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        sql("postgres", "CREATE DATABASE " + name);
        return uri(name);
    }

    // Runs SQL on a database and returns the first value it gives ("" when
    // none); throws when the database refuses it.
    std::string sql(const std::string& database, const std::string& text) {
        std::unique_ptr<PGconn, decltype(&PQfinish)> c(PQconnectdb(uri(database).c_str()), &PQfinish);
        if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c.get()));
        PQsetNoticeProcessor(c.get(), [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), text.c_str()), &PQclear);
        const ExecStatusType s = PQresultStatus(r.get());
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r.get()));
        return s == PGRES_TUPLES_OK && PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    }

    // As an operator would: a fast shutdown (connections are cut), a start,
    // or both. Each returns once done; false when it failed.
    bool stop() { return run("stop"); }
    bool start() { return run("start"); }
    bool restart() { return run("restart"); }

private:
    bool run(const char* action) {
        return QProcess::execute("bash", {QString::fromStdString(script_), action, QString::fromStdString(state_.string())}) == 0;
    }

    std::string script_;
    std::filesystem::path state_;
    std::string dir_;
    bool own_ = false;
};

}  // namespace sitetest
