// The site server under load, and killed mid-run: no answered count is lost.
#include "SiteLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

using namespace sitetest;
using namespace std::chrono_literals;

namespace {

TEST(SiteLoad, ConcurrentClientsLoseNoCount) {
    testutil::SandboxDir sandbox;
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    options.today = [] { return std::string("2026-12-15"); };
    site::SiteServer server(options);
    const int port = server.start();
    ASSERT_GT(port, 0);

    std::atomic<bool> stop{false};
    const Tally t = sum(hammer({port}, 16, 2000ms, stop, true, true));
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
            const auto ok = [&](const std::string& reply, const char* body) {
                if (statusOf(reply) == 200 && bodyOf(reply).find(body) != std::string::npos) return true;
                ++t.failures;
                t.why = reply.empty() ? "no reply" : reply;
                return false;
            };
            for (int r = 0; r < kRounds && t.failures == 0; ++r) {
                if (r % 2 == 0) {
                    conn.send(count);
                    if (ok(conn.next(), "document.write")) ++t.uses;
                } else {
                    conn.send(count + online);
                    if (ok(conn.next(), "document.write")) ++t.uses;
                    if (ok(conn.next(), "")) ++t.arrived;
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

// Requests written in one batch still answer as if they were written one
// after the other: every answer is a different count, with none left out.
TEST(SiteLoad, EachConcurrentCountGetsItsOwnValue) {
    testutil::SandboxDir sandbox;
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    // Counts fall on two days by turns, as around midnight; -1 alternates.
    std::atomic<int> day{-1};
    std::atomic<unsigned> calls{0};
    options.today = [&] {
        const int d = day >= 0 ? day.load() : static_cast<int>(calls++ % 2);
        return std::string(d ? "2026-12-16" : "2026-12-15");
    };
    site::SiteServer server(options);
    const int port = server.start();
    ASSERT_GT(port, 0);

    constexpr int kThreads = 16;
    constexpr int kEach = 30;
    // Per counter the (total, today) answers; and the online answers.
    std::map<std::string, std::vector<std::pair<long long, long long>>> uses;
    std::vector<long long> online;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto http = client(port);
            const std::string counter = t % 2 ? "a" : "b";
            for (int i = 0; i < kEach; ++i) {
                long long total = -1, today = -1;
                const std::string page = textcodec::gbkToUtf8(get(*http, "/count1/count.asp?id=" + counter + "&sx=1&ys=6"));
                std::sscanf(page.c_str(), "累计访问：%lld&#10今天访问：%lld&#10", &total, &today);
                const std::string now = get(*http, "/zxzt/zx.php?zx=yes");
                std::lock_guard lock(mutex);
                uses[counter].emplace_back(total, today);
                online.push_back(now[0] == '<' ? -1 : std::stoll(now));
            }
        });
    }
    for (auto& t : threads) t.join();

    // 1..n in some order, each once.
    const auto isRange = [](std::vector<long long> v) {
        std::sort(v.begin(), v.end());
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] != static_cast<long long>(i + 1)) return false;
        return true;
    };
    EXPECT_TRUE(isRange(online));
    ASSERT_EQ(uses.size(), 2u);
    for (const auto& [counter, answers] : uses) {
        SCOPED_TRACE(counter);
        std::vector<long long> totals, todays;
        for (const auto& [total, today] : answers) {
            totals.push_back(total);
            todays.push_back(today);
        }
        EXPECT_TRUE(isRange(totals));
        // The day answers are two such ranges, one per day, as long as each
        // day's stored count.
        long long perDay[2];
        for (int d = 0; d < 2; ++d) {
            day = d;
            perDay[d] = readCounts(port, counter).today;
        }
        day = -1;
        EXPECT_EQ(perDay[0] + perDay[1], static_cast<long long>(answers.size()));
        std::vector<long long> expected;
        for (int d = 0; d < 2; ++d)
            for (long long v = 1; v <= perDay[d]; ++v) expected.push_back(v);
        std::sort(expected.begin(), expected.end());
        std::sort(todays.begin(), todays.end());
        EXPECT_EQ(todays, expected);
    }
}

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
        const int port = site.port();
        ASSERT_GT(port, 0);
        std::atomic<bool> stop{false};
        std::thread clients([&] { first = sum(hammer({port}, kClients, 5000ms, stop, false, false)); });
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
    const Tally more = sum(hammer({second.port()}, kClients, 500ms, stop, true, false));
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
    const QString data = QString::fromStdString(sandbox.mkdir("data").string());
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--port", "0"}, 2, "usage"},
        {{"--data", missing}, 2, "usage"},
        {{"--port", "70000", "--data", missing}, 2, "usage"},
        {{"--port", "0", "--data", missing}, 1, "does not exist"},
        {{"--port", "0", "--data", missing, "--max-per-address", "0"}, 2, "usage"},
        {{"--port", "0", "--data", data, "--database", "mysql://localhost/site"}, 2, "usage"},
        {{"--port", "0", "--data", data, "--database", "postgresql://nobody@/site?host=" + missing}, 1,
         "cannot connect to PostgreSQL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(MUGSMITH_BINARY_DIR "/mugsmith-site", c.args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
    }
}

}  // namespace
