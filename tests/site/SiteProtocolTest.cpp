// The site server as a hostile client sees it: framings two readers could
// read differently, methods and targets off the beaten path, oversized heads.
#include "SiteClient.h"

#include <gtest/gtest.h>

using namespace sitetest;
using namespace std::chrono_literals;

namespace {

// Non-ASCII text stored as UTF-8 and served as GBK, so its length on the wire differs from the
// size of this string.
const std::string kDonors = "感谢以下朋友的支持：张三\n";

// Each test gets a data folder and server of its own, so both counts start at 0 and a final "0"
// proves that nothing in that test counted a user.
class SiteProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.write("data/jzmd.txt", QByteArray::fromStdString(kDonors));
        site::SiteOptions options;
        options.dataDir = sandbox / "data";
        options.today = [] { return std::string("2026-12-15"); };
        server = std::make_unique<site::SiteServer>(options);
        port = server->start();
        ASSERT_GT(port, 0);
        http = client(port);
    }

    // Sends `bytes` on a new connection and returns all the server sent
    // until it closed; `closed` says whether it did within 3 s.
    std::string exchange(const std::string& bytes, bool* closed) {
        const int sock = connectTo(port);
        // This return leaves `closed` unset, so callers must start it at false.
        if (sock < 0) return {};
        ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::string got = readUntilClosed(sock, 3000ms, closed);
        ::close(sock);
        return got;
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // folder last, so the server never outlives its files.
    testutil::SandboxDir sandbox;
    std::unique_ptr<site::SiteServer> server;
    int port = 0;
    std::unique_ptr<httplib::Client> http;
};

// Each case must be answered once with an error and then cut off. If the server kept reading on
// that connection, it would take the hidden request for a second one and the online count would
// rise.
TEST_F(SiteProtocolTest, AmbiguousFramingIsRefusedAndNothingAfterItRuns) {
    // Behind each head hides a request that would count a user online.
    const std::string hidden = "GET /zxzt/zx.php?zx=yes HTTP/1.1\r\nHost: x\r\n\r\n";
    // `n` spans just the hidden request, 45 bytes. `cn` adds the five bytes of the closing chunk,
    // 50 in all: a reader going by the length swallows everything as a body, while one going by
    // the chunks stops after five bytes and finds a new request.
    const std::string n = std::to_string(hidden.size());
    const std::string chunkedBody = "0\r\n\r\n" + hidden;
    const std::string cn = std::to_string(chunkedBody.size());
    // It ends without the blank line, so that a case can add its own headers and must end the head
    // itself.
    const std::string plain = "GET /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int status = 400;
    };
    // In "unknown method", "two spaces" and "version 2" no blank line comes before the hidden
    // request, so its request line stands where a header belongs; 501 and 505 show that the first
    // line decides the answer there. In "hex length", one reader would see 0 and another 16.
    const Case cases[] = {
        {"length, then chunked", plain + "Content-Length: " + cn + "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody},
        {"chunked, then length", plain + "Transfer-Encoding: chunked\r\nContent-Length: " + cn + "\r\n\r\n" + chunkedBody},
        {"chunked, identity", plain + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunkedBody},
        {"xchunked", plain + "Transfer-Encoding: xchunked\r\n\r\n" + chunkedBody},
        {"space before the colon", plain + "Transfer-Encoding : chunked\r\n\r\n" + chunkedBody},
        {"lengths 0 and N", plain + "Content-Length: 0\r\nContent-Length: " + n + "\r\n\r\n" + hidden},
        {"lengths N and 0", plain + "Content-Length: " + n + "\r\nContent-Length: 0\r\n\r\n" + hidden},
        {"length list", plain + "Content-Length: 0, " + n + "\r\n\r\n" + hidden},
        {"signed length", plain + "Content-Length: +" + n + "\r\n\r\n" + hidden},
        {"hex length", plain + "Content-Length: 0x10\r\n\r\n" + hidden},
        {"GET with a body", plain + "Content-Length: " + n + "\r\n\r\n" + hidden},
        {"HEAD with a body", "HEAD /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\nContent-Length: " + n + "\r\n\r\n" + hidden},
        {"unknown method", "FOO / HTTP/1.1\r\n" + hidden, 501},
        {"two spaces", "GET  /zxzt/zx.txt HTTP/1.1\r\n" + hidden},
        {"version 2", "GET /zxzt/zx.txt HTTP/2.0\r\n" + hidden, 505},
        {"bare line feeds", "GET /zxzt/zx.txt HTTP/1.1\nHost: x\n\n" + hidden},
        {"folded header", plain + "X-A: b\r\n c\r\n\r\n" + hidden},
        {"control byte in a value", plain + "X-A: b\x01\r\n\r\n" + hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        const std::string got = exchange(c.bytes, &closed);
        EXPECT_EQ(statusOf(got), c.status) << got;
        // A second reply would mean that the hidden bytes ran as a request, even if the first was
        // refused correctly.
        EXPECT_EQ(repliesIn(got), 1) << got;
        EXPECT_TRUE(closed);
        // Asked on another connection. The count is not reset between cases, so it also catches a
        // late effect of an earlier one.
        EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
    }
}

TEST_F(SiteProtocolTest, MethodsAndTargets) {
    // The blank line is left out so that the POST and PUT cases can append a Content-Length.
    const std::string host = "Host: x\r\nConnection: close\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* allow;  // the Allow header wanted, or null
    };
    // The requests answered 200 only read: zx.txt and sx=2 change nothing. The rest name counting
    // targets or files but must be refused, which keeps the zero checks after the loop valid.
    const Case cases[] = {
        {"HEAD presence", "HEAD /zxzt/zx.php?zx=yes HTTP/1.1\r\n" + host + "\r\n", 405, "GET"},
        {"HEAD counting", "HEAD /count1/count.asp?id=h&sx=1&ys=43 HTTP/1.1\r\n" + host + "\r\n", 405, "GET"},
        {"POST presence", "POST /zxzt/zx.php?zx=yes HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405, "GET"},
        {"PUT counting", "PUT /count1/count.asp?id=h&sx=1 HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\nab", 405, "GET"},
        {"DELETE a file", "DELETE /jzmd.txt HTTP/1.1\r\n" + host + "\r\n", 405, "GET, HEAD"},
        {"POST elsewhere", "POST /upload HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 404, nullptr},
        {"absolute form", "GET http://127.0.0.1/zxzt/zx.txt HTTP/1.1\r\n" + host + "\r\n", 200, nullptr},
        {"absolute form, scheme in capitals", "GET HTTP://x:80/count1/count.asp?id=h&sx=2&ys=6 HTTP/1.1\r\n" + host + "\r\n", 200, nullptr},
        {"absolute form without host", "GET http:///zxzt/zx.txt HTTP/1.1\r\n" + host + "\r\n", 400, nullptr},
        {"asterisk", "GET * HTTP/1.1\r\n" + host + "\r\n", 400, nullptr},
        {"relative path", "GET zxzt/zx.txt HTTP/1.1\r\n" + host + "\r\n", 400, nullptr},
        {"escaped slash", "GET /count1%2Fcount.asp?id=h&sx=1&ys=43 HTTP/1.1\r\n" + host + "\r\n", 404, nullptr},
        {"escaped slash, small", "GET /zxzt%2fzx.php?zx=yes HTTP/1.1\r\n" + host + "\r\n", 404, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = rawRequest(port, c.request);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        if (c.allow) {
            // With the line ends included the match is exact: a wanted "GET" does not pass for
            // "GET, HEAD".
            EXPECT_NE(reply.find(std::string("\r\nAllow: ") + c.allow + "\r\n"), std::string::npos) << reply;
        }
    }
    // None of them counted anything.
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
    // "h" is the id that the counting cases above used with sx=1.
    EXPECT_EQ(counterPage(*http, "h"), counterText(0, 0));

    // HEAD of a file: the GET's headers, its length, no body.
    const std::string body = get(*http, "/jzmd.txt");
    bool closed = false;
    const std::string head = exchange("HEAD /jzmd.txt HTTP/1.1\r\n" + host + "\r\n", &closed);
    EXPECT_EQ(statusOf(head), 200);
    // The size is that of the GBK bytes the GET returned, not of the stored UTF-8.
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=GBK\r\n"), std::string::npos) << head;
    EXPECT_EQ(bodyOf(head), "");
    EXPECT_TRUE(closed);
}

TEST_F(SiteProtocolTest, EachReplyLeavesWhole) {
    // A reply sent as head and body apart waits, on a kept-alive connection,
    // for the client's delayed acknowledgement before its body may follow.
    // Sent whole, the first read after it arrives holds all of it.
    const int sock = connectTo(port);
    ASSERT_GE(sock, 0);
    // All five requests share one connection, since the wait described above shows up only on a
    // connection that stays open. File, presence and counter replies each get a turn.
    for (const char* path : {"/zxzt/zx.txt", "/jzmd.txt", "/count1/count.asp?id=w&sx=2&ys=6", "/zxzt/zx.txt", "/jzmd.txt"}) {
        SCOPED_TRACE(path);
        const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        pollfd p{sock, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        char buf[65536];
        // One single read, on purpose: looping until the reply is complete would hide a body sent
        // apart. The buffer is far larger than these replies.
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        const std::string first(buf, static_cast<size_t>(n));
        EXPECT_EQ(statusOf(first), 200);
        EXPECT_TRUE(complete(first)) << first;
        if (!complete(first)) readUntilClosed(sock, 200ms);  // the rest, so the next reply starts clean
    }
    ::close(sock);
}

TEST_F(SiteProtocolTest, ReplyLargerThanTheSocketBufferArrivesWhole) {
    // The part a worker cannot send at once is sent on as the client reads;
    // the connection then serves on.
    std::string picture(6 * 1024 * 1024, '\0');
    // The values run 0, 7, 14 and so on, repeating only every 251 bytes. That is no divisor of a
    // power-of-two block size, so a block lost, doubled or swapped changes the content.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
    sandbox.write("data/newpic/new.jpg", QByteArray::fromStdString(picture));
    http->set_keep_alive(true);
    // The second round reuses the connection, so bytes left over from the first reply would spoil
    // it.
    for (int i = 0; i < 2; ++i) {
        auto res = http->Get("/newpic/new.jpg");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary.
        EXPECT_TRUE(res->body == picture);
    }
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "0");
}

}  // namespace
