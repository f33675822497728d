// The HTTP server with routes of its own, over loopback: POST bodies and
// their cap, methods per route, "100 Continue", and stop() with replies
// still owed.
#include "HttpServer.h"
#include "http/RawClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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
    s->server.routeDeferred("/later", [&](const http::Request&, http::Reply reply) {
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
