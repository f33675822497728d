/*
 * Runs the site server in-process on a temporary data folder and checks over HTTP what it serves,
 * counts and refuses. The fixture fills the folder, starts a server and connects a client; tests
 * that need a restart stop or destroy the server and call startServer() again, and the counts
 * carry over because the database stays in the same folder. Ordinary requests go through the
 * shared client, while malformed, oversized or oddly spelled ones are written out as raw HTTP
 * text. Some tests also open the SQLite file directly, to plant an old layout or to hold its write
 * lock.
 */
#include "SiteClient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace sitetest;

namespace {

const std::string kDonors = "感谢以下朋友的支持：\n张三 10元\n李四 5元\n";
const std::string kChangeLog = "4.0：新增图库\n修正保存问题\n";
const std::string kPage = "<html><head><meta charset=\"utf-8\"></head><body>下载 Mugsmith4.0</body></html>";
const std::string kHome = "<html><body>Mugsmith 主页</body></html>";
// Not a real JPEG; it only has to come back byte for byte, zero bytes included.
const std::string kPicture = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\xFF\xD9", 15);

class SiteServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.write("data/jzmd.txt", QByteArray::fromStdString(kDonors));
        sandbox.write("data/gxrz.txt", QByteArray::fromStdString(kChangeLog));
        sandbox.write("data/download.html", QByteArray::fromStdString(kPage));
        sandbox.write("data/index.html", QByteArray::fromStdString(kHome));
        sandbox.write("data/newpic/new.jpg", QByteArray::fromStdString(kPicture));
        // Lies next to the data folder, so a path that climbs out with ".." would reach it.
        // ServesNothingOutsideItsRoutes searches the replies for this very text.
        sandbox.write("secret.txt", "outside the data folder");
        startServer();
    }

    // Builds a server from the fixture's current settings and replaces the client, since the new
    // server may get another port. The new server is constructed before the assignment destroys
    // the old one, so a test that restarts must first stop or reset the old server, or two would
    // have the same database open.
    void startServer() {
        site::SiteOptions options;
        options.dataDir = sandbox / "data";
        options.maxCounters = maxCounters;
        // Asks the fixture for the date at each call, so setDay() can change the day under a
        // running server. The lock is needed because the server may call this from one of its own
        // threads while the test thread writes the string.
        options.today = [this] {
            std::lock_guard lock(dayMutex);
            return day;
        };
        server = std::make_unique<site::SiteServer>(options);
        port = server->start();
        ASSERT_GT(port, 0);
        http = client(port);
    }

    void setDay(const std::string& d) {
        std::lock_guard lock(dayMutex);
        day = d;
    }

    // Members are destroyed in reverse order: the client first, then the server, and only later
    // the day, its mutex and the folder. Keep the server below them, since its date callback uses
    // the mutex and the day.
    testutil::SandboxDir sandbox;
    std::mutex dayMutex;
    std::string day = "2026-12-15";
    // Read only in startServer(), so a change takes effect at the next start.
    long long maxCounters = 10000;
    std::unique_ptr<site::SiteServer> server;
    int port = 0;
    std::unique_ptr<httplib::Client> http;
};

TEST_F(SiteServerTest, ServesTheDataFilesTextAsGbk) {
    struct Case {
        const char* path;
        std::string body;
        const char* type;
    };
    const Case cases[] = {
        {"/jzmd.txt", textcodec::utf8ToGbk(kDonors), "text/plain; charset=GBK"},
        {"/gxrz.txt", textcodec::utf8ToGbk(kChangeLog), "text/plain; charset=GBK"},
        {"/newpic/new.jpg", kPicture, "image/jpeg"},
        {"/download.html", kPage, "text/html; charset=utf-8"},
        {"/", kHome, "text/html; charset=utf-8"},
        {"/index.html", kHome, "text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = http->Get(c.path);
        // The result is empty when no reply came at all, so this must stop the test before the
        // result is dereferenced.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    }
    // The GBK bytes really differ from the stored UTF-8 and decode back.
    EXPECT_NE(get(*http, "/jzmd.txt"), kDonors);
    EXPECT_EQ(textcodec::gbkToUtf8(get(*http, "/jzmd.txt")), kDonors);

    // Edits to the folder show at once; a missing file is a 404 with an empty
    // body, so a client that reads any body as text gets nothing.
    sandbox.write("data/gxrz.txt", QByteArray::fromStdString("4.1：更快\n"));
    EXPECT_EQ(textcodec::gbkToUtf8(get(*http, "/gxrz.txt")), "4.1：更快\n");
    std::filesystem::remove(sandbox / "data/gxrz.txt");
    auto res = http->Get("/gxrz.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, "");
}

TEST_F(SiteServerTest, PresenceCountsUsersAndNeverGoesBelowZero) {
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=no"), "0");
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
    get(*http, "/zxzt/zx.php?zx=yes");
    get(*http, "/zxzt/zx.php?zx=yes");
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "2");
    // Four departures with two users present: the count has to stop at 0. The arrival after them
    // must then give 1; a count that had secretly gone to -2 would give -1.
    for (int i = 0; i < 4; ++i) get(*http, "/zxzt/zx.php?zx=no");
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=yes"), "1");

    // Anything but yes or no changes nothing.
    EXPECT_EQ(get(*http, "/zxzt/zx.php?zx=maybe"), "<400>");
    EXPECT_EQ(get(*http, "/zxzt/zx.php"), "<400>");
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "1");
}

TEST_F(SiteServerTest, CounterCountsUsesPerIdAndDay) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get(*http, "/count1/count.asp?id=77&sx=1&ys=43"), "document.write(\"" + std::to_string(i + 1) + "\");");
    get(*http, "/count1/count.asp?id=88&sx=1&ys=43");

    // With sx=2 the address reports the counts instead of adding a use. The first number of
    // counterText() is the total, the second is today's.
    auto res = http->Get("/count1/count.asp?id=77&sx=2&ys=6");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=GBK");
    EXPECT_EQ(textcodec::gbkToUtf8(res->body), counterText(3, 3));
    // Reading counts nothing.
    EXPECT_EQ(counterPage(*http, "77"), counterText(3, 3));
    EXPECT_EQ(counterPage(*http, "88"), counterText(1, 1));
    EXPECT_EQ(counterPage(*http, "99"), counterText(0, 0));

    // A new day starts today's count afresh; the total goes on.
    setDay("2026-12-16");
    get(*http, "/count1/count.asp?id=77&sx=1&ys=43");
    // Three uses on 2026-12-15 and one on 2026-12-16 make a total of 4, with 1 for today.
    EXPECT_EQ(counterPage(*http, "77"), counterText(4, 1));

    // In order: no id, an empty id, an sx that is neither 1 nor 2, no sx, and an id that decodes
    // to 7';--. Three of them name no valid id, the others name 77, whose counts are checked again
    // after the loop.
    for (const char* bad : {"/count1/count.asp?sx=1&ys=43", "/count1/count.asp?id=&sx=1&ys=43",
                            "/count1/count.asp?id=77&sx=3&ys=43", "/count1/count.asp?id=77&ys=6",
                            "/count1/count.asp?id=7%27%3B--&sx=1&ys=43"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(get(*http, bad), "<400>");
    }
    EXPECT_EQ(counterPage(*http, "77"), counterText(4, 1));

    // The program's counter address opened by hand is told what is missing.
    struct Refusal {
        const char* path;
        const char* says;
    };
    for (const Refusal& r : {Refusal{"/count1/count.asp?id=1", "sx=1"}, Refusal{"/count1/count.asp?sx=1", "id="},
                             Refusal{"/zxzt/zx.php", "zx=yes"}}) {
        SCOPED_TRACE(r.path);
        auto res = http->Get(r.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_NE(res->body.find(r.says), std::string::npos) << res->body;
    }
    EXPECT_EQ(counterPage(*http, "1"), counterText(0, 0));
}

TEST_F(SiteServerTest, CounterIdsAreShortAndPlainAndTheirNumberCapped) {
    // Every new id added a row: a client could grow the database at will.
    server->stop();
    maxCounters = 3;
    startServer();
    const auto use = [&](const std::string& id) {
        return rawRequest(port, "GET /count1/count.asp?id=" + id + "&sx=1&ys=43 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    };
    // One character over the longest accepted id, which has 32. The next two decode to an id with
    // a space and to a non-ASCII character. None of the three may take up a place, or the three
    // good ids below would no longer fit under the cap of 3.
    EXPECT_EQ(statusOf(use(std::string(33, 'a'))), 400);
    EXPECT_EQ(statusOf(use("a%20b")), 400);
    EXPECT_EQ(statusOf(use("%E4%B8%AD")), 400);
    const std::string longest(32, 'z');
    for (const std::string& id : {std::string("a"), std::string("b"), longest}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(bodyOf(use(id)), "document.write(\"1\");");
    }
    // A fourth id counts nothing; those counted count on, after a restart too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The first round meets the cap in the server that filled it, the second in a restarted
        // one, so the cap must also hold for ids already stored in the database.
        const std::string refused = use("d");
        EXPECT_EQ(statusOf(refused), 403);
        EXPECT_EQ(bodyOf(refused), "too many counters");
        EXPECT_EQ(counterPage(*http, "d"), counterText(0, 0));
        EXPECT_EQ(statusOf(use("a")), 200);
        server->stop();
        startServer();
    }
    // One use while the cap was being filled and one in each of the two rounds make 3.
    EXPECT_EQ(counterPage(*http, "a"), counterText(3, 3));
}

TEST_F(SiteServerTest, ServesNothingOutsideItsRoutes) {
    // Tries the database file, ".." both plain and as %2e%2e, a folder, a doubled slash and near
    // misses of real names. "/jzmdXtxt" would match if the dot in the route were taken as a
    // regular expression's wildcard.
    const char* targets[] = {
        "/site.sqlite", "/../secret.txt", "/%2e%2e/secret.txt", "/newpic/../../secret.txt",
        "/newpic/", "/newpic/%2e%2e/jzmd.txt", "/jzmdXtxt", "//jzmd.txt", "/index.htm", "/zxzt/",
        "/data/jzmd.txt", "/download.html/../site.sqlite",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const std::string reply = rawRequest(port, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(statusOf(reply), 404);
        // Checked apart from the status, so that file contents in the body of an error reply would
        // show too. An SQLite database file begins with the text "SQLite format 3".
        EXPECT_EQ(reply.find("outside the data folder"), std::string::npos);
        EXPECT_EQ(reply.find("SQLite"), std::string::npos);
    }
    // Only GET: a POST to presence counts nobody.
    const std::string post = rawRequest(port, "POST /zxzt/zx.php?zx=yes HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(post), 405);
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
}

TEST_F(SiteServerTest, RefusesOversizedRequests) {
    const std::string head = "GET /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\n";
    std::string manyHeaders;
    // 20000 lines of 8 bytes are 160000 bytes, so the headers are too large together though each
    // one is tiny.
    for (int i = 0; i < 20000; ++i) manyHeaders += "X-A: b\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    // The status tells which part was too large: 431 for headers, 414 for the request line, 413
    // for the body. The last case posts to an address that answers a small POST with 405, so the
    // size has to be refused first.
    const Case cases[] = {
        {"one huge header", head + "X-Big: " + std::string(100000, 'a') + "\r\n\r\n", 431},
        {"one header just too large", head + "X-Big: " + std::string(16 * 1024, 'a') + "\r\n\r\n", 431},
        {"many small headers", head + manyHeaders + "\r\n", 431},
        {"long path", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"17 KB request line", "GET /" + std::string(17 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"large body", "POST /zxzt/zx.php HTTP/1.1\r\nHost: x\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'x'), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOf(rawRequest(port, c.request)), c.status);
    }
    // A request of ordinary size with some headers still passes, and the
    // server serves on.
    EXPECT_EQ(statusOf(rawRequest(port, head + std::string(50, 'X') + ": y\r\nConnection: close\r\n\r\n")), 200);
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
}

TEST_F(SiteServerTest, RestartKeepsEveryCount) {
    get(*http, "/zxzt/zx.php?zx=yes");
    get(*http, "/zxzt/zx.php?zx=yes");
    get(*http, "/zxzt/zx.php?zx=yes");
    get(*http, "/zxzt/zx.php?zx=no");
    for (int i = 0; i < 5; ++i) get(*http, "/count1/count.asp?id=77&sx=1&ys=43");
    http.reset();
    // The old server must be gone before startServer() constructs the next, so that the counts can
    // only come from the file. Three arrivals and one departure leave 2.
    server.reset();

    startServer();
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "2");
    EXPECT_EQ(counterPage(*http, "77"), counterText(5, 5));
}

// Runs SQL on the site's SQLite file from a connection of its own.
class SqliteFile {
public:
    explicit SqliteFile(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
    ~SqliteFile() { sqlite3_close(db_); }
    // Runs one or more statements and drops any rows; false when one fails. No busy timeout is
    // set, so a lock held elsewhere makes it fail at once instead of waiting.
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* db_ = nullptr;
};

TEST_F(SiteServerTest, BringsTheFirstLayoutUpToDate) {
    http.reset();
    server.reset();
    const auto file = sandbox / "data" / site::SiteServer::kDatabaseFile;
    // The write-ahead log and shared-memory files belong to the old database and must not be left
    // beside the new one. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    // The first layout: per-day uses only, no totals and no version.
    ASSERT_TRUE(SqliteFile(file).exec(
        "CREATE TABLE online (id INTEGER PRIMARY KEY CHECK (id = 1), n INTEGER NOT NULL);"
        "INSERT INTO online VALUES (1, 7);"
        "CREATE TABLE uses (counter TEXT NOT NULL, day TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (counter, day))"
        " WITHOUT ROWID;"
        "INSERT INTO uses VALUES ('77', '2026-12-14', 3), ('77', '2026-12-15', 4), ('88', '2026-12-15', 1);"));

    // The second start finds the new layout: nothing is counted twice.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        startServer();
        EXPECT_EQ(get(*http, "/zxzt/zx.txt"), std::to_string(7 + run));
        // The planted rows for 77 are 3 and 4, a total of 7 with 4 on the fixture's day,
        // 2026-12-15. Each run adds one use after these checks, so the second expects 8 and 5;
        // adding the old rows to the total again would give more.
        EXPECT_EQ(counterPage(*http, "77"), counterText(7 + run, 4 + run));
        EXPECT_EQ(counterPage(*http, "88"), counterText(1, 1));
        get(*http, "/zxzt/zx.php?zx=yes");
        get(*http, "/count1/count.asp?id=77&sx=1&ys=43");
        http.reset();
        server.reset();
    }

    // A newer layout than the server knows is refused, not written over.
    ASSERT_TRUE(SqliteFile(file).exec("UPDATE layout_version SET version = 3"));
    site::SiteOptions options;
    options.dataDir = sandbox / "data";
    // The constructor itself has to throw, before any start(). A try block is used so that the
    // message can be checked as well as the type.
    try {
        site::SiteServer refused(options);
        ADD_FAILURE() << "a newer layout was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
    }
}

TEST_F(SiteServerTest, ReadsDoNotWaitForACountBeingWritten) {
    get(*http, "/zxzt/zx.php?zx=yes");
    get(*http, "/count1/count.asp?id=77&sx=1&ys=43");

    // Another connection holds the file's write lock: counts wait for it,
    // more of them than the server has workers.
    SqliteFile other(sandbox / "data" / site::SiteServer::kDatabaseFile);
    // Takes SQLite's write lock at once, though nothing is written; other connections can still
    // read.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    // If each waiting count kept a worker busy, this many would occupy them all and the reads
    // below would get no answer.
    const std::size_t waiting = site::SiteOptions{}.threads + 8;
    std::atomic<std::size_t> counted{0};
    // Sized up front so that each thread writes only its own element and nothing is reallocated
    // meanwhile.
    std::vector<std::string> replies(waiting);
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < waiting; ++i) {
        writers.emplace_back([&, i] {
            auto c = client(port);
            replies[i] = get(*c, "/zxzt/zx.php?zx=yes");
            ++counted;
        });
    }
    // Gives the requests time to reach the server, so that a zero below means they are waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(counted, 0u) << replies[0];

    // The reads are answered meanwhile, with the last committed counts.
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "1");
    EXPECT_EQ(counterPage(*http, "77"), counterText(1, 1));
    EXPECT_EQ(counted, 0u);

    // Once the lock is gone every count is written, each with its own answer.
    EXPECT_TRUE(other.exec("ROLLBACK"));
    for (auto& w : writers) w.join();
    std::vector<std::string> expected;
    // One user was present before, so the writers must be answered 2 up to waiting + 1, each
    // number once. Which thread gets which is open, hence the sorting; both lists are sorted as
    // text, so "10" coming before "2" does no harm.
    for (std::size_t n = 2; n < waiting + 2; ++n) expected.push_back(std::to_string(n));
    std::sort(replies.begin(), replies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(replies, expected);
}

// Uses no fixture, since that would create the folder and start a server. The constructor must
// throw and must not create the folder on the way.
TEST(SiteServerSetup, RefusesAMissingDataFolder) {
    testutil::SandboxDir sandbox;
    site::SiteOptions options;
    options.dataDir = sandbox / "missing";
    EXPECT_THROW(site::SiteServer{options}, std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(sandbox / "missing"));
}

}  // namespace
