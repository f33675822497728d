// The site server under load, and killed mid-run: no answered count is lost.
#include "SiteClient.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace sitetest;
using namespace std::chrono_literals;

namespace {

// Whether the request was answered 200; otherwise notes why in `why`.
bool ok(const httplib::Result& res, std::string& why) {
    if (res && res->status == 200) return true;
    why = res ? "status " + std::to_string(res->status) : "error " + httplib::to_string(res.error());
    return false;
}

struct Tally {
    long long uses = 0;     // answered counter requests
    long long arrived = 0;  // answered zx=yes
    long long left = 0;     // answered zx=no
    long long failures = 0;
    std::string why;  // the last failure's reason
};

// Runs `clients` threads against the server until `stop` is set or `limit`
// passes; each client counts uses and reports presence, and tallies what was
// answered. With `leave` a client also reports itself offline, but never more
// often than it came online, so the true online count never needs the floor.
std::vector<Tally> hammer(int port, int clients, std::chrono::milliseconds limit, const std::atomic<bool>& stop,
                          bool leave, bool keepAlive) {
    std::vector<Tally> tallies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto http = client(port);
            http->set_keep_alive(keepAlive && c % 2 == 0);
            std::mt19937 rng(static_cast<unsigned>(c));
            Tally& t = tallies[static_cast<size_t>(c)];
            while (!stop && std::chrono::steady_clock::now() < until) {
                const unsigned op = rng() % 3;
                if (op == 0) {
                    ok(http->Get("/count1/count.asp?id=load&sx=1&ys=43"), t.why) ? ++t.uses : ++t.failures;
                } else if (op == 1 || !leave || t.arrived == t.left) {
                    ok(http->Get("/zxzt/zx.php?zx=yes"), t.why) ? ++t.arrived : ++t.failures;
                } else {
                    ok(http->Get("/zxzt/zx.php?zx=no"), t.why) ? ++t.left : ++t.failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    return tallies;
}

Tally sum(const std::vector<Tally>& tallies) {
    Tally s;
    for (const Tally& t : tallies) {
        s.uses += t.uses;
        s.arrived += t.arrived;
        s.left += t.left;
        s.failures += t.failures;
        if (!t.why.empty()) s.why = t.why;
    }
    return s;
}

struct Counts {
    long long online = -1;
    long long total = -1;
    long long today = -1;
};

Counts readCounts(int port) {
    auto http = client(port);
    Counts c;
    const std::string online = get(*http, "/zxzt/zx.txt");
    if (!online.empty() && online[0] != '<') c.online = std::stoll(online);
    const std::string page = counterPage(*http, "load");
    if (std::sscanf(page.c_str(), "累计访问：%lld&#10今天访问：%lld&#10", &c.total, &c.today) != 2) c.total = c.today = -1;
    return c;
}

TEST(SiteLoad, ConcurrentClientsLoseNoCount) {
    testutil::SandboxDir sandbox;
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    options.today = [] { return std::string("2026-12-15"); };
    site::SiteServer server(options);
    const int port = server.start();
    ASSERT_GT(port, 0);

    std::atomic<bool> stop{false};
    const Tally t = sum(hammer(port, 16, 2000ms, stop, true, true));
    EXPECT_EQ(t.failures, 0) << t.why;
    EXPECT_GT(t.uses, 0);
    EXPECT_GT(t.left, 0);
    const Counts c = readCounts(port);
    EXPECT_EQ(c.online, t.arrived - t.left);
    EXPECT_EQ(c.total, t.uses);
    EXPECT_EQ(c.today, t.uses);
    std::printf("answered %lld uses, %lld arrivals, %lld departures in 2 s\n", t.uses, t.arrived, t.left);
}

TEST(SiteLoad, KeepAliveClientsLoseNoCount) {
    testutil::SandboxDir sandbox;
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    options.today = [] { return std::string("2026-12-15"); };
    site::SiteServer server(options);
    const int port = server.start();
    ASSERT_GT(port, 0);

    // Each client asks on one connection only; every other round it sends
    // two requests in one write, and both replies come back in order.
    constexpr int kClients = 8;
    constexpr int kRounds = 60;
    const std::string count = "GET /count1/count.asp?id=keep&sx=1&ys=43 HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string online = "GET /zxzt/zx.php?zx=yes HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<Tally> tallies(kClients);
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            KeepAliveConnection conn(port);
            Tally& t = tallies[static_cast<size_t>(c)];
            const auto answered = [&](const std::string& reply, const char* body) {
                if (statusOf(reply) == 200 && bodyOf(reply).find(body) != std::string::npos) return true;
                ++t.failures;
                t.why = reply.empty() ? "no reply" : reply;
                return false;
            };
            for (int r = 0; r < kRounds && t.failures == 0; ++r) {
                if (r % 2 == 0) {
                    conn.send(count);
                    if (answered(conn.next(), "document.write")) ++t.uses;
                } else {
                    conn.send(count + online);
                    if (answered(conn.next(), "document.write")) ++t.uses;
                    if (answered(conn.next(), "")) ++t.arrived;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    const Tally t = sum(tallies);
    EXPECT_EQ(t.failures, 0) << t.why;
    EXPECT_EQ(t.uses, kClients * kRounds);
    EXPECT_EQ(t.arrived, kClients * kRounds / 2);
    auto http = client(port);
    EXPECT_EQ(counterPage(*http, "keep"), counterText(t.uses, t.uses));
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), std::to_string(t.arrived));
}

// mugsmith-site as its own process on a free port.
class SiteProcess {
public:
    explicit SiteProcess(const std::filesystem::path& data) {
        process_.setProgram(MUGSMITH_BINARY_DIR "/mugsmith-site");
        process_.setArguments({"--port", "0", "--data", QString::fromStdString(data.string())});
        process_.start();
        const auto until = std::chrono::steady_clock::now() + 10s;
        QByteArray out;
        while (!out.contains('\n') && std::chrono::steady_clock::now() < until && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            out += process_.readAllStandardOutput();
        }
        const int colon = out.lastIndexOf(':');
        if (out.startsWith("listening on ") && colon > 0) port_ = out.mid(colon + 1).trimmed().toInt();
    }
    ~SiteProcess() { kill(); }

    int port() const { return port_; }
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

private:
    QProcess process_;
    int port_ = 0;
};

TEST(SiteLoad, KilledMidRunLosesNoAnsweredCount) {
    testutil::SandboxDir sandbox;
    const auto data = sandbox.mkdir("data");
    constexpr int kClients = 8;

    // Clients count and come online while the server is killed under them.
    // Each has at most one request in flight at the kill: it may or may not
    // have been stored, but every answered one must be.
    Tally first;
    {
        SiteProcess site(data);
        ASSERT_GT(site.port(), 0);
        std::atomic<bool> stop{false};
        std::thread clients([&] { first = sum(hammer(site.port(), kClients, 5000ms, stop, false, false)); });
        // The process is killed from this thread, which owns it.
        std::this_thread::sleep_for(700ms);
        site.kill();
        std::this_thread::sleep_for(100ms);
        stop = true;
        clients.join();
    }
    ASSERT_GT(first.uses, 0);
    ASSERT_GT(first.failures, 0) << "the clients were not running when the server was killed";

    SiteProcess second(data);
    ASSERT_GT(second.port(), 0);
    const Counts afterKill = readCounts(second.port());
    EXPECT_GE(afterKill.total, first.uses);
    EXPECT_GE(afterKill.online, first.arrived);
    EXPECT_LE((afterKill.total - first.uses) + (afterKill.online - first.arrived), kClients);

    // The restarted server counts on from there, exactly.
    std::atomic<bool> stop{false};
    const Tally more = sum(hammer(second.port(), kClients, 500ms, stop, true, false));
    EXPECT_EQ(more.failures, 0) << more.why;
    const Counts afterMore = readCounts(second.port());
    EXPECT_EQ(afterMore.total, afterKill.total + more.uses);
    EXPECT_EQ(afterMore.online, afterKill.online + more.arrived - more.left);

    // Killed while idle, and stopped cleanly: nothing changes either way.
    second.kill();
    SiteProcess third(data);
    ASSERT_GT(third.port(), 0);
    const Counts afterIdleKill = readCounts(third.port());
    EXPECT_EQ(afterIdleKill.total, afterMore.total);
    EXPECT_EQ(afterIdleKill.online, afterMore.online);
    EXPECT_TRUE(third.terminate());
}

TEST(SiteProcessStart, RefusesBadArguments) {
    testutil::SandboxDir sandbox;
    const QString missing = QString::fromStdString((sandbox / "missing").string());
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        {{"--port", "0"}, 2},
        {{"--data", missing}, 2},
        {{"--port", "70000", "--data", missing}, 2},
        {{"--port", "0", "--data", missing}, 1},
        {{"--port", "0", "--data", missing, "--max-per-address", "0"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(MUGSMITH_BINARY_DIR "/mugsmith-site", c.args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
    }
}

}  // namespace
