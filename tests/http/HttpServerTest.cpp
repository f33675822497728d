// The HTTP server with routes of its own, over loopback: POST bodies and
// their cap, methods per route, "100 Continue", and stop() with replies
// still owed.
#include "http/HttpServer.h"
#include "http/RawClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace rawhttp;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct Server {
    http::HttpServer server;
    std::thread thread;
    int port = -1;

    explicit Server(http::HttpLimits limits = {}) : server(limits, 4) {}
    ~Server() { stop(); }
    void start() {
        port = server.bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.run(); });
    }
    void stop() {
        server.stop();
        if (thread.joinable()) thread.join();
    }
};

http::Handler echo() {
    return [](const http::Request& req, http::Response& res) { res.setContent(req.method + ":" + req.body, "text/plain"); };
}

// Answers how many bytes the request's body had.
http::Handler bodySize() {
    return [](const http::Request& req, http::Response& res) {
        res.setContent(std::to_string(req.body.size()), "text/plain");
    };
}

TEST(HttpServer, PostRoutesGetTheirBodyAndOtherMethodsAreTold) {
    http::HttpLimits limits;
    limits.body = 64;
    Server s(limits);
    s.server.routePost("/post", echo());
    s.server.route("/both", echo());
    s.server.routePost("/both", echo());
    s.server.route("/get", echo());
    s.start();
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* body;   // wanted, or null
        const char* allow;  // the Allow header wanted, or null
    };
    const std::string host = "Host: x\r\nConnection: close\r\n";
    const Case cases[] = {
        {"POST with a body", "POST /post HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 200, "POST:hello", nullptr},
        {"POST without a body", "POST /post HTTP/1.1\r\n" + host + "\r\n", 200, "POST:", nullptr},
        {"POST at the cap", "POST /both HTTP/1.1\r\n" + host + "Content-Length: 64\r\n\r\n" + std::string(64, 'b'), 200,
         nullptr, nullptr},
        {"GET of a path that takes both", "GET /both HTTP/1.1\r\n" + host + "\r\n", 200, "GET:", nullptr},
        {"GET of a POST route", "GET /post HTTP/1.1\r\n" + host + "\r\n", 405, nullptr, "POST"},
        {"PUT of a route with both", "PUT /both HTTP/1.1\r\n" + host + "\r\n", 405, nullptr, "GET, HEAD, POST"},
        {"POST of a GET route", "POST /get HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx", 405, nullptr, "GET, HEAD"},
        {"POST of no route", "POST /none HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx", 404, nullptr, nullptr},
        {"unknown method", "BREW /post HTTP/1.1\r\n" + host + "\r\n", 501, nullptr, nullptr},
        {"unknown version", "POST /post HTTP/3.0\r\n" + host + "\r\n", 505, nullptr, nullptr},
        {"no Host", "POST /post HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 400, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = rawRequest(s.port, c.request);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        if (c.body) {
            EXPECT_EQ(bodyOf(reply), c.body);
        }
        if (c.allow) {
            EXPECT_NE(reply.find(std::string("\r\nAllow: ") + c.allow + "\r\n"), std::string::npos) << reply;
        }
    }

    // Pipelined on one connection, each POST gets its own body.
    KeepAliveConnection conn(s.port);
    ASSERT_TRUE(conn.send("POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nonePOST /post HTTP/1.1\r\nHost: x\r\n"
                          "Content-Length: 3\r\n\r\ntwo"));
    EXPECT_EQ(bodyOf(conn.next()), "POST:one");
    EXPECT_EQ(bodyOf(conn.next()), "POST:two");
}

TEST(HttpServer, RefusalsSayWhatWasWrong) {
    http::HttpLimits limits;
    limits.body = 64;
    limits.requestLine = 100;
    limits.headerCount = 3;
    Server s(limits);
    s.server.routePost("/post", echo());
    s.server.route("/get", echo());
    s.start();
    struct Case {
        const char* name;
        std::string request;
        int status;
        const char* said;  // in the body; null: the body is empty
    };
    const std::string host = "Host: x\r\nConnection: close\r\n";
    const Case cases[] = {
        {"no Host", "GET /get HTTP/1.1\r\n\r\n", 400, "needs a Host header"},
        {"two Hosts", "GET /get HTTP/1.1\r\n" + host + "Host: y\r\n\r\n", 400, "more than one Host"},
        {"chunked", "POST /post HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 400, "Transfer-Encoding"},
        {"length not a number", "POST /post HTTP/1.1\r\n" + host + "Content-Length: 0x5\r\n\r\n", 400, "Content-Length"},
        {"GET with a body", "GET /get HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx", 400, "may not carry a body"},
        {"bare LF", "GET /get HTTP/1.1\r\nHost: x\n\r\n", 400, "LF without CR"},
        {"space before the colon", "GET /get HTTP/1.1\r\nHost : x\r\n\r\n", 400, "header line is malformed"},
        {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400, "no HTTP request"},
        {"body over the cap", "POST /post HTTP/1.1\r\n" + host + "Content-Length: 65\r\n\r\n", 413, "larger than 64 bytes"},
        {"long request line", "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414, "longer than 100 bytes"},
        {"too many headers", "GET /get HTTP/1.1\r\n" + host + "A: 1\r\nB: 2\r\n\r\n", 431, "more than 3 headers"},
        {"unknown method", "BREW /get HTTP/1.1\r\n" + host + "\r\n", 501, "method"},
        {"unknown version", "GET /get HTTP/2.0\r\n" + host + "\r\n", 505, "HTTP/1.1"},
        // Answers, not refusals: a site's missing file stays an empty 404.
        {"no route", "GET /none HTTP/1.1\r\n" + host + "\r\n", 404, nullptr},
        {"wrong method", "GET /post HTTP/1.1\r\n" + host + "\r\n", 405, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = rawRequest(s.port, c.request);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        if (!c.said) {
            EXPECT_EQ(bodyOf(reply), "");
            continue;
        }
        EXPECT_NE(bodyOf(reply).find(c.said), std::string::npos) << reply;
        EXPECT_EQ(bodyOf(reply).back(), '\n');
        EXPECT_NE(reply.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << reply;
    }
    // One connection from an address at its cap of one: the next is told why.
    limits.connectionsPerAddress = 1;
    Server capped(limits);
    capped.start();
    KeepAliveConnection held(capped.port);
    ASSERT_TRUE(held.send("GET /get HTTP/1.1\r\n"));
    std::this_thread::sleep_for(100ms);
    const int second = connectTo(capped.port);
    const std::string busy = readUntilClosed(second, 3000ms);
    ::close(second);
    EXPECT_EQ(statusOf(busy), 503) << busy;
    EXPECT_NE(bodyOf(busy).find("too many connections from this address"), std::string::npos) << busy;
}

TEST(HttpServer, BodyOverTheCapIsRefusedFromItsHead) {
    // The 413 comes before the client sent any of the body, and the handler
    // never runs.
    http::HttpLimits limits;
    limits.body = 1024;
    Server s(limits);
    std::atomic<int> ran{0};
    s.server.routePost("/post", [&](const http::Request&, http::Response&) { ++ran; });
    s.start();
    for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
        SCOPED_TRACE(expect);
        const int sock = connectTo(s.port);
        const std::string head = std::string("POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n") + expect + "\r\n";
        ASSERT_EQ(::send(sock, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        bool closed = false;
        const std::string reply = readUntilClosed(sock, 3000ms, &closed);
        EXPECT_EQ(statusOf(reply), 413) << reply;
        EXPECT_TRUE(closed);
        ::close(sock);
    }
    EXPECT_EQ(ran.load(), 0);
}

TEST(HttpServer, ExpectContinueIsAnsweredAtOnce) {
    Server s;
    s.server.routePost("/post", echo());
    s.start();
    KeepAliveConnection conn(s.port);
    ASSERT_TRUE(conn.send("POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    // Within the 5 s the client would wait for the body's request to time out.
    EXPECT_EQ(statusOf(conn.next()), 100);
    ASSERT_TRUE(conn.send("body"));
    const std::string reply = conn.next();
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(bodyOf(reply), "POST:body");
}

TEST(HttpServer, StopGivesUpOnOwedRepliesAndIgnoresThemLater) {
    auto s = std::make_unique<Server>();
    std::mutex mutex;
    std::vector<http::Reply> owed;
    s->server.routeDeferred("/later", [&](http::Request&, http::Reply reply) {
        const std::lock_guard lock(mutex);
        owed.push_back(std::move(reply));
    });
    s->start();
    const int sock = connectTo(s->port);
    const std::string request = "GET /later HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE([&] {
        for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
            const std::lock_guard lock(mutex);
            if (!owed.empty()) return true;
        }
        return false;
    }());
    const auto before = Clock::now();
    s->stop();
    // Before, stop() waited for the reply for ever.
    EXPECT_LT(Clock::now() - before, 10s);
    bool closed = false;
    EXPECT_EQ(readUntilClosed(sock, 2000ms, &closed), "");
    EXPECT_TRUE(closed);
    ::close(sock);
    // The handler's reply, given once the server is gone, goes nowhere.
    s.reset();
    const std::lock_guard lock(mutex);
    http::Response late;
    late.body = "late";
    owed.front()(late);
}

}  // namespace

namespace {

// Whether the server closes `sock` within `limit` (reading and dropping what
// it sends meanwhile).
bool closedWithin(int sock, std::chrono::milliseconds limit) {
    bool closed = false;
    readUntilClosed(sock, limit, &closed);
    return closed;
}

TEST(HttpServer, IdleConnectionsMakeRoomForNewClients) {
    // Idle connections from a few clients filled the cap and every other
    // client got 503.
    http::HttpLimits limits;
    limits.connections = 8;
    limits.keepAliveTimeout = limits.requestTimeout = std::chrono::milliseconds(60000);
    limits.crowdedIdleTimeout = std::chrono::milliseconds(60000);
    Server s(limits);
    s.server.route("/a", echo());
    s.start();
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(connectTo(s.port, "127.0.0.2"));
    // Silent past the moment a new client is given to send its request.
    std::this_thread::sleep_for(1100ms);
    // One of them between two requests.
    KeepAliveConnection used(s.port, "127.0.0.3");
    ASSERT_TRUE(used.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(statusOf(used.next()), 200);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statusOf(rawRequest(s.port, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
    }
    // The oldest idle ones went first; the one idle the shortest serves on.
    EXPECT_TRUE(closedWithin(idle[0], std::chrono::milliseconds(2000)));
    ASSERT_TRUE(used.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(statusOf(used.next()), 200);
    for (int fd : idle) ::close(fd);
}

// A server of 8 places whose heads may trickle: trickleHeads(n) fills n of
// them with connections that have sent two bytes of a head in 1.2 s.
struct CrowdedServer : Server {
    static http::HttpLimits limits() {
        http::HttpLimits l;
        l.connections = 8;
        l.connectionsPerAddress = 8;
        l.crowdedIdleTimeout = std::chrono::milliseconds(60000);
        return l;
    }
    CrowdedServer() : Server(limits()) {
        server.route("/a", echo());
        start();
    }
    std::vector<int> trickleHeads(int n) {
        std::vector<int> trickling;
        for (int i = 0; i < n; ++i) trickling.push_back(connectTo(port, "127.0.0.2"));
        for (int k = 0; k < 2; ++k) {
            for (int fd : trickling) ::send(fd, "GET /a HTTP/1.1\r\n" + k, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(600ms);
        }
        return trickling;
    }
};

TEST(HttpServer, HeadsTrickledAtTheCapMakeRoomForNewClients) {
    // Heads sent a byte at a time held every place until their time ran out.
    CrowdedServer s;
    const std::vector<int> trickling = s.trickleHeads(8);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statusOf(rawRequest(s.port, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
    }
    // The slowest went, told why.
    const std::string reply = readUntilClosed(trickling[0], 2000ms);
    EXPECT_EQ(statusOf(reply), 408) << reply;
    EXPECT_NE(bodyOf(reply).find("too slowly"), std::string::npos) << reply;
    for (int fd : trickling) ::close(fd);
}

TEST(HttpServer, AClientJustConnectedKeepsItsPlaceWhileAHeadTrickles) {
    // A connection accepted a moment before its client sent its request
    // was taken for idle and closed to make room, losing that request.
    CrowdedServer s;
    const std::vector<int> trickling = s.trickleHeads(7);
    // The eighth place: a client connected, about to send.
    KeepAliveConnection late(s.port, "127.0.0.3");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(statusOf(rawRequest(s.port, "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
    ASSERT_TRUE(late.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(statusOf(late.next()), 200);
    for (int fd : trickling) ::close(fd);
}

TEST(HttpServer, IdleTimeShortensNearTheCap) {
    http::HttpLimits limits;
    limits.connections = 8;
    limits.keepAliveTimeout = limits.requestTimeout = std::chrono::milliseconds(60000);
    limits.crowdedIdleTimeout = std::chrono::milliseconds(300);
    Server s(limits);
    s.start();
    std::vector<int> socks;
    for (int i = 0; i < 5; ++i) socks.push_back(connectTo(s.port));
    // Five of eight: not crowded, they stay.
    EXPECT_FALSE(closedWithin(socks[0], std::chrono::milliseconds(800)));
    socks.push_back(connectTo(s.port));
    // Six of eight: idle ones go after the shorter time.
    EXPECT_TRUE(closedWithin(socks[1], std::chrono::milliseconds(5000)));
    for (int fd : socks) ::close(fd);
}

TEST(HttpServer, LongRequestLineIsRefusedOnceTheLimitHasCome) {
    Server s;
    s.start();
    const int sock = connectTo(s.port);
    const std::string line = "GET /" + std::string(8 * 1024, 'a');
    ASSERT_EQ(::send(sock, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    // Well before the 5 s the whole request may take.
    bool closed = false;
    const std::string reply = readUntilClosed(sock, std::chrono::milliseconds(3000), &closed);
    EXPECT_EQ(statusOf(reply), 414) << reply;
    ::close(sock);
}

TEST(HttpServer, TheLastRequestOfAConnectionEndsItGracefully) {
    // A client pipelines more requests than a connection serves, on and on,
    // and is slow to read: it must still get every reply the server gave,
    // then the end of the connection. Closed while the client still sent,
    // the connection was reset and the replies not yet taken were lost.
    http::HttpLimits limits;
    limits.requestsPerConnection = 100;
    Server s(limits);
    std::atomic<int> answered{0};
    s.server.route("/n", [&](const http::Request&, http::Response& res) {
        res.setContent(std::to_string(++answered) + std::string(150, '.'), "text/plain");
    });
    s.start();
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /n HTTP/1.1\r\nHost: x\r\n\r\n";
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; !done && i < 500; ++i) {
            if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) < 0) break;
            if (i >= 120) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Slow: nothing read for longer than the server once read on after its
    // last reply before it closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string got;
    char buf[4096];
    ssize_t n = 0;
    for (;;) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    const int err = errno;
    done = true;
    sender.join();
    EXPECT_EQ(n, 0) << "ended by " << std::strerror(err);
    EXPECT_EQ(answered.load(), 100);
    EXPECT_EQ(repliesIn(got), 100);
    EXPECT_NE(got.find("Connection: close"), std::string::npos);
    ::close(sock);
}

// Sends `bytes` in pieces of `piece` bytes, one piece every `every`, until
// sent or the server closes; false when it closed first.
bool trickle(int sock, const std::string& bytes, std::size_t piece, std::chrono::milliseconds every) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        if (::send(sock, bytes.data() + at, n, MSG_NOSIGNAL) != ssize_t(n)) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

TEST(HttpServer, HeadsHaveTheirTimeAndBodiesAMinimumRate) {
    // One time for the whole request cut an honest upload short, and gave a
    // client trickling its head as long as an upload.
    http::HttpLimits limits;
    limits.body = 4 << 20;
    limits.requestTimeout = 400ms;
    limits.bodyMinRate = 64 * 1024;
    limits.bodyGrace = 200ms;
    Server s(limits);
    s.server.routePost("/post", bodySize());
    s.start();
    const std::string body(300 * 1024, 'b');
    const std::string head = "POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    struct Case {
        const char* name;
        std::string first;   // sent at once
        std::string slowly;  // then trickled
        std::size_t piece;
        int status;
        const char* said;  // in a refusal's body
    };
    const Case cases[] = {
        // About 160 KB/s for about 2 s: far past the request's own time.
        {"honest upload", head, body, 16 * 1024, 200, nullptr},
        {"body trickled", head, body, 64, 408, "body came too slowly"},
        {"head trickled", "", head, 1, 408, "head did not come in time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sock = connectTo(s.port);
        const auto start = Clock::now();
        ASSERT_EQ(::send(sock, c.first.data(), c.first.size(), MSG_NOSIGNAL), ssize_t(c.first.size()));
        std::thread sender([&] { trickle(sock, c.slowly, c.piece, 100ms); });
        const std::string reply = readUntilClosed(sock, 5000ms);
        const auto took = Clock::now() - start;
        ::shutdown(sock, SHUT_RDWR);
        sender.join();
        ::close(sock);
        EXPECT_EQ(statusOf(reply), c.status) << reply;
        if (c.status == 200) {
            EXPECT_EQ(bodyOf(reply), std::to_string(body.size()));
            EXPECT_GT(took, 1500ms);
        } else {
            // Cut off soon after the request's time, not after the upload's.
            EXPECT_LT(took, 2000ms);
            EXPECT_NE(bodyOf(reply).find(c.said), std::string::npos) << reply;
        }
    }
}

TEST(HttpServer, BodiesHeldInMemoryShareOneBudget) {
    http::HttpLimits limits;
    limits.body = 1 << 20;
    limits.bufferedBodies = 1 << 20;
    limits.requestTimeout = 10000ms;
    Server s(limits);
    s.server.routePost("/post", bodySize());
    s.start();
    const std::string body(700 * 1024, 'b');
    const std::string head = "POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // One upload under way holds its share...
    KeepAliveConnection holding(s.port);
    ASSERT_TRUE(holding.send(head + body.substr(0, 100)));
    std::this_thread::sleep_for(100ms);
    // ...so another that would pass the budget is told at once.
    const auto start = Clock::now();
    const std::string refused = rawRequest(s.port, head);
    EXPECT_EQ(statusOf(refused), 503) << refused;
    EXPECT_NE(bodyOf(refused).find("too much at once"), std::string::npos) << refused;
    EXPECT_LT(Clock::now() - start, 1000ms);
    ASSERT_TRUE(holding.send(body.substr(100)));
    EXPECT_EQ(bodyOf(holding.next()), std::to_string(body.size()));
    // Answered, its share is free again: the worker sends the answer before
    // the server's loop takes the request back, so the share frees a moment
    // after the client has read it.
    std::string again;
    for (const auto until = Clock::now() + 2000ms; Clock::now() < until;) {
        again = rawRequest(s.port, head + body);
        if (statusOf(again) != 503) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(bodyOf(again), std::to_string(body.size())) << again;
}

TEST(HttpServer, WhatIsNoHttpIsRefusedAtOnce) {
    Server s;
    s.server.route("/a%2Fb", echo());
    s.start();
    // A TLS hello has no line end: waiting for one took the whole timeout.
    const auto start = Clock::now();
    const std::string reply = rawRequest(s.port, std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11));
    EXPECT_EQ(statusOf(reply), 400) << reply;
    EXPECT_LT(Clock::now() - start, 1000ms);
    // An escaped slash in either case is the same route.
    for (const char* target : {"/a%2Fb", "/a%2fb"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(statusOf(rawRequest(s.port, std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
    }
}

TEST(HttpServer, StopAnswersQueuedRequestsAndStopsListeningFirst) {
    // Requests read whole but still queued were closed unanswered at stop,
    // and the listener stayed open while the stop waited.
    http::HttpServer server(http::HttpLimits{}, 1);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0};
    server.route("/slow", [&](const http::Request&, http::Response& res) {
        ++started;
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        res.setContent("done", "text/plain");
    });
    const int port = server.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    std::thread loop([&] { server.run(); });
    std::vector<std::unique_ptr<KeepAliveConnection>> conns;
    for (int i = 0; i < 3; ++i) {
        conns.push_back(std::make_unique<KeepAliveConnection>(port));
        ASSERT_TRUE(conns.back()->send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (int i = 0; i < 250 && started.load() == 0; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(started.load(), 1);
    std::this_thread::sleep_for(100ms);  // the other two are read and queued
    server.stopListening();
    std::this_thread::sleep_for(100ms);
    EXPECT_LT(connectTo(port), 0) << "still listening";
    std::thread stopper([&] { server.stop(); });
    std::this_thread::sleep_for(100ms);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    std::vector<int> statuses;
    for (auto& c : conns) {
        const std::string reply = c->next();
        statuses.push_back(statusOf(reply));
        if (statuses.back() == 503) {
            EXPECT_NE(bodyOf(reply).find("stopping"), std::string::npos) << reply;
        }
    }
    stopper.join();
    loop.join();
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 503, 503}));
}

}  // namespace
