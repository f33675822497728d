// The site with its counts in a real PostgreSQL: several servers on one
// database, the database restarting under load, and an older layout.
#include "PostgresCluster.h"
#include "CountStore.h"
#include "site/SiteLoad.h"

#include <gtest/gtest.h>

using namespace sitetest;
using namespace std::chrono_literals;

namespace {

PostgresCluster* theCluster = nullptr;

// One cluster for the whole program, set up before its first test and gone
// after its last.
class ClusterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        cluster_ = std::make_unique<PostgresCluster>(MUGSMITH_SOURCE_DIR "/tests/site/postgres/cluster.sh",
                                                     MUGSMITH_BINARY_DIR "/postgres-cluster.state");
        theCluster = cluster_.get();
    }
    void TearDown() override {
        theCluster = nullptr;
        cluster_.reset();
    }

private:
    std::unique_ptr<PostgresCluster> cluster_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ClusterEnvironment);

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A server answers the online count from memory for a moment; after that
// it shows the other servers' changes too.
void letOnlineCountsSettle() { std::this_thread::sleep_for(site::kOnlineMaxAge + 50ms); }

constexpr const char* kLost = "lost the connection to PostgreSQL";
constexpr const char* kBack = "connected to PostgreSQL again";

class SitePostgres : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(theCluster && theCluster->ok()) << "no PostgreSQL cluster to test against"; }
    PostgresCluster& cluster() { return *theCluster; }

    testutil::SandboxDir sandbox;
};

TEST_F(SitePostgres, TwoServersKeepExactTotalsThroughARestart) {
    constexpr int kClients = 16;
    const QString db = QString::fromStdString(cluster().freshDatabase("two_servers"));
    // Both start at once on the empty database: one creates the tables, the
    // other waits for that.
    SiteProcess a(sandbox.mkdir("a"), {"--database", db});
    SiteProcess b(sandbox.mkdir("b"), {"--database", db});
    const std::vector<int> ports{a.port(), b.port()};
    ASSERT_GT(ports[0], 0);
    ASSERT_GT(ports[1], 0);

    // Clients on both servers: every answered count is there, read from either.
    std::atomic<bool> stop{false};
    const Tally first = sum(hammer(ports, kClients, 1500ms, stop, true, true));
    EXPECT_EQ(first.failures, 0) << first.why;
    EXPECT_GT(first.uses, 0);
    letOnlineCountsSettle();
    const Counts afterFirst = readCounts(ports[0]);
    EXPECT_EQ(readCounts(ports[1]), afterFirst);
    EXPECT_EQ(afterFirst.total, first.uses);
    EXPECT_EQ(afterFirst.online, first.arrived - first.left);

    // PostgreSQL restarts under load: what fails is answered 503, and every
    // answered count is kept. (Nobody leaves here, so the online count only
    // grows and bounds what was answered.)
    Tally during;
    std::thread load([&] { during = sum(hammer(ports, kClients, 20s, stop, false, true)); });
    std::this_thread::sleep_for(500ms);
    const bool restarted = cluster().restart();
    std::this_thread::sleep_for(1s);
    stop = true;
    load.join();
    ASSERT_TRUE(restarted);
    EXPECT_GT(during.failures, 0) << "the restart went unnoticed";
    EXPECT_EQ(during.unavailable, during.failures) << during.why;

    EXPECT_TRUE(testutil::waitUntil([&] { return readCounts(ports[0]).online >= 0 && readCounts(ports[1]).online >= 0; }, 10s));
    letOnlineCountsSettle();
    const Counts afterRestart = readCounts(ports[0]);
    EXPECT_EQ(readCounts(ports[1]), afterRestart);
    const long long unansweredUses = afterRestart.total - afterFirst.total - during.uses;
    const long long unansweredArrivals = afterRestart.online - afterFirst.online - during.arrived;
    EXPECT_GE(unansweredUses, 0);
    EXPECT_GE(unansweredArrivals, 0);
    // Only a batch whose commit was cut off may have counted without an
    // answer: at most one request per client.
    EXPECT_LE(unansweredUses + unansweredArrivals, kClients);

    // Both servers count on, exactly.
    stop = false;
    const Tally last = sum(hammer(ports, kClients, 1000ms, stop, true, true));
    EXPECT_EQ(last.failures, 0) << last.why;
    letOnlineCountsSettle();
    const Counts end = readCounts(ports[1]);
    EXPECT_EQ(end.total, afterRestart.total + last.uses);
    EXPECT_EQ(end.online, afterRestart.online + last.arrived - last.left);

    // Each server said once, in one line each, that the database went and
    // that it came back.
    for (SiteProcess* p : {&a, &b}) {
        EXPECT_TRUE(p->terminate());
        const std::string log = p->log();
        EXPECT_EQ(occurrences(log, kLost), 1) << log;
        EXPECT_EQ(occurrences(log, kBack), 1) << log;
        EXPECT_EQ(occurrences(log, "\n"), 2) << log;
    }
}

TEST_F(SitePostgres, AnswersUnavailableWhileTheDatabaseIsDown) {
    SiteProcess site(sandbox.mkdir("data"), {"--database", QString::fromStdString(cluster().freshDatabase("stopped"))});
    const int port = site.port();
    ASSERT_GT(port, 0);
    auto http = client(port);
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=yes"), "1");
    EXPECT_EQ(get(*http, "/count1/count.asp?id=77&sx=1&ys=43"), "document.write(\"1\");");

    ASSERT_TRUE(cluster().stop());
    // The cluster is shared with the next tests: started again whatever happens.
    struct StartAgain {
        PostgresCluster& c;
        bool pending = true;
        ~StartAgain() {
            if (pending) c.start();
        }
    } startAgain{cluster()};
    for (const char* path : {"/zxzt/zx.php?zx=yes", "/zxzt/zx.php?zx=no", "/zxzt/zx.txt", "/count1/count.asp?id=77&sx=1&ys=43",
                             "/count1/count.asp?id=77&sx=2&ys=6"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(*http, path), "<503>");
    }

    startAgain.pending = false;
    ASSERT_TRUE(cluster().start());
    // Back by itself, with nothing of the failed requests counted.
    EXPECT_TRUE(testutil::waitUntil([&] { return get(*http, "/zxzt/zx.txt") == "1"; }, 10s));
    EXPECT_EQ(counterPage(*http, "77"), counterText(1, 1));
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=yes"), "2");

    EXPECT_TRUE(site.terminate());
    const std::string log = site.log();
    EXPECT_EQ(occurrences(log, kLost), 1) << log;
    EXPECT_EQ(occurrences(log, kBack), 1) << log;
}

TEST_F(SitePostgres, ABatchTheDatabaseRefusesSpoilsNoOther) {
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    options.database = cluster().freshDatabase("refused");
    site::SiteServer server(options);
    const int port = server.start();
    ASSERT_GT(port, 0);
    auto http = client(port);
    cluster().sql("refused", "ALTER TABLE uses ADD CHECK (counter <> 'refused')");

    EXPECT_EQ(get(*http, "/count1/count.asp?id=refused&sx=1&ys=43"), "<500>");
    EXPECT_EQ(get(*http, "/count1/count.asp?id=77&sx=1&ys=43"), "document.write(\"1\");");
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=yes"), "1");
    EXPECT_EQ(counterPage(*http, "refused"), counterText(0, 0));
}

TEST_F(SitePostgres, BringsTheOlderLayoutUpToDate) {
    site::SiteOptions options;
    options.dataDir = sandbox.mkdir("data");
    options.database = cluster().freshDatabase("older_layout");
    options.today = [] { return std::string("2026-12-15"); };
    // The layout of the site's first SQLite file, copied into PostgreSQL:
    // per-day uses only, no totals and no version.
    cluster().sql("older_layout",
                  "CREATE TABLE online (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL);"
                  "INSERT INTO online VALUES (1, 7);"
                  "CREATE TABLE uses (counter TEXT NOT NULL, day TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (counter, day));"
                  "INSERT INTO uses VALUES ('77', '2026-12-14', 3), ('77', '2026-12-15', 4), ('88', '2026-12-15', 1);");

    // The second start finds the new layout: nothing is counted twice.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        site::SiteServer server(options);
        const int port = server.start();
        ASSERT_GT(port, 0);
        auto http = client(port);
        EXPECT_EQ(get(*http, "/zxzt/zx.txt"), std::to_string(7 + run));
        EXPECT_EQ(counterPage(*http, "77"), counterText(7 + run, 4 + run));
        EXPECT_EQ(counterPage(*http, "88"), counterText(1, 1));
        get(*http, "/zxzt/zx.php?zx=yes");
        get(*http, "/count1/count.asp?id=77&sx=1&ys=43");
    }
    EXPECT_EQ(cluster().sql("older_layout", "SELECT version FROM layout_version"), "2");

    // A newer layout than the server knows is refused, not written over.
    cluster().sql("older_layout", "UPDATE layout_version SET version = 3");
    try {
        site::SiteServer refused(options);
        ADD_FAILURE() << "a newer layout was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

}  // namespace
