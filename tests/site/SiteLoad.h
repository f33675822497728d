#pragma once
// Clients that hammer site servers and tally what was answered, the counts
// read back, and mugsmith-site run as its own process.
#include "SiteClient.h"

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace sitetest {

struct Tally {
    long long uses = 0;     // answered counter requests
    long long arrived = 0;  // answered zx=yes
    long long left = 0;     // answered zx=no
    long long failures = 0;
    long long unavailable = 0;  // failures answered 503
    std::string why;            // the last failure's reason
};

// Whether the request was answered 200; otherwise tallies the failure.
inline bool answered(const httplib::Result& res, Tally& t) {
    if (res && res->status == 200) return true;
    ++t.failures;
    if (res && res->status == 503) ++t.unavailable;
    t.why = res ? "status " + std::to_string(res->status) : "error " + httplib::to_string(res.error());
    return false;
}

// Runs `clients` threads, spread over the servers of `ports`, until `stop` is
// set or `limit` passes; each client counts uses and reports presence, and
// tallies what was answered. With `leave` a client also reports itself
// offline, but never more often than it came online, so the true online
// count never needs the floor.
inline std::vector<Tally> hammer(const std::vector<int>& ports, int clients, std::chrono::milliseconds limit,
                                 const std::atomic<bool>& stop, bool leave, bool keepAlive) {
    std::vector<Tally> tallies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto http = client(ports[static_cast<size_t>(c) % ports.size()]);
            http->set_keep_alive(keepAlive && c % 2 == 0);
            std::mt19937 rng(static_cast<unsigned>(c));
            Tally& t = tallies[static_cast<size_t>(c)];
            while (!stop && std::chrono::steady_clock::now() < until) {
                const unsigned op = rng() % 3;
                if (op == 0) {
                    if (answered(http->Get("/count1/count.asp?id=load&sx=1&ys=43"), t)) ++t.uses;
                } else if (op == 1 || !leave || t.arrived == t.left) {
                    if (answered(http->Get("/zxzt/zx.php?zx=yes"), t)) ++t.arrived;
                } else {
                    if (answered(http->Get("/zxzt/zx.php?zx=no"), t)) ++t.left;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    return tallies;
}

inline Tally sum(const std::vector<Tally>& tallies) {
    Tally s;
    for (const Tally& t : tallies) {
        s.uses += t.uses;
        s.arrived += t.arrived;
        s.left += t.left;
        s.failures += t.failures;
        s.unavailable += t.unavailable;
        if (!t.why.empty()) s.why = t.why;
    }
    return s;
}

struct Counts {
    long long online = -1;
    long long total = -1;
    long long today = -1;
    bool operator==(const Counts&) const = default;
};

inline Counts readCounts(int port, const std::string& counter = "load") {
    auto http = client(port);
    Counts c;
    const std::string online = get(*http, "/zxzt/zx.txt");
    if (!online.empty() && online[0] != '<') c.online = std::stoll(online);
    const std::string page = counterPage(*http, counter);
    if (std::sscanf(page.c_str(), "累计访问：%lld&#10今天访问：%lld&#10", &c.total, &c.today) != 2) c.total = c.today = -1;
    return c;
}

// mugsmith-site as its own process on a free port.
class SiteProcess {
public:
    explicit SiteProcess(const std::filesystem::path& data, const QStringList& more = {}) {
        process_.setProgram(MUGSMITH_BINARY_DIR "/mugsmith-site");
        process_.setArguments(QStringList{"--port", "0", "--data", QString::fromStdString(data.string())} + more);
        process_.start();
    }
    ~SiteProcess() { kill(); }

    // Waits (once) for the "listening on" line; 0 when it never came.
    int port() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_ == 0 && !out_.contains('\n') && std::chrono::steady_clock::now() < until &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            out_ += process_.readAllStandardOutput();
        }
        const int colon = out_.lastIndexOf(':');
        if (port_ == 0 && out_.startsWith("listening on ") && colon > 0) port_ = out_.mid(colon + 1).trimmed().toInt();
        return port_;
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();  // SIGKILL: no chance to flush or close anything
        process_.waitForFinished(5000);
    }
    // SIGTERM; true when it ended cleanly.
    bool terminate() {
        process_.terminate();
        return process_.waitForFinished(5000) && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    // What it wrote to stderr; complete once it has ended.
    std::string log() { return process_.readAllStandardError().toStdString(); }

private:
    QProcess process_;
    QByteArray out_;
    int port_ = 0;
};

}  // namespace sitetest
