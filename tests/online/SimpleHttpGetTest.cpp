/*
 * Runs simpleHttpGet against a loopback server whose handler picks the reply by the request line.
 * A page that was read comes back as its raw bytes, even when it is empty, and a failure comes
 * back as std::nullopt, so callers can tell the two apart. The recorded requests show what was
 * really sent.
 */
#include "LoopbackServer.h"
#include "online/SimpleHttpGet.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Reply = LoopbackServer::Reply;
using Request = LoopbackServer::Request;

TEST(SimpleHttpGet, PlainUncachedGetReturnsBodyBytes) {
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    const std::string bytes("\xD6\xD0\0x", 4);
    LoopbackServer server([&](const Request& r) {
        if (r.requestLine.starts_with("GET /old ")) {
            return Reply{LoopbackServer::response("HTTP/1.1 301 Moved", "Location: /zx.txt\r\n", "")};
        }
        if (r.requestLine.starts_with("GET /empty ")) return Reply{LoopbackServer::response("HTTP/1.0 200 OK", "", "")};
        return Reply{LoopbackServer::response("HTTP/1.0 200 OK", "", bytes)};
    });
    EXPECT_EQ(simpleHttpGet(server.url("/zx.txt?a=1")), bytes);
    EXPECT_EQ(simpleHttpGet(server.url("/old")), bytes);
    // An empty page is a success: the result holds an empty string and is not std::nullopt.
    EXPECT_EQ(simpleHttpGet(server.url("/empty")), std::string());
    const auto requests = server.requests();
    // Three calls make four requests, because /old is redirected. Its second request, to /zx.txt,
    // is therefore number 2 in the list and /empty comes last.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].requestLine, "GET /zx.txt?a=1 HTTP/1.0");
    EXPECT_EQ(requests[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(requests[0].header("Pragma"), "no-cache");
    EXPECT_EQ(requests[2].requestLine, "GET /zx.txt HTTP/1.0");
}

TEST(SimpleHttpGet, NothingOnFailure) {
    LoopbackServer server([](const Request& r) {
        if (r.requestLine.starts_with("GET /missing ")) {
            return Reply{LoopbackServer::response("HTTP/1.1 404 Not Found", "", "no such page")};
        }
        if (r.requestLine.starts_with("GET /silent ")) return Reply{"", true};
        // The header promises 9 bytes but 2 follow. Such a cut-off body must count as a failure
        // and not as a short page.
        if (r.requestLine.starts_with("GET /broken ")) return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab"};
        return Reply{LoopbackServer::response("HTTP/1.1 200 OK", "", std::string(2048, 'x'))};
    });
    RefusingPort refusing;
    EXPECT_EQ(simpleHttpGet(server.url("/missing")), std::nullopt);
    EXPECT_EQ(simpleHttpGet(server.url("/broken")), std::nullopt);
    EXPECT_EQ(simpleHttpGet("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"), std::nullopt);
    EXPECT_EQ(simpleHttpGet("file:///etc/hostname"), std::nullopt);
    EXPECT_EQ(simpleHttpGet("not a url"), std::nullopt);
    // A page above the limit gives nothing at all, not its first part. The limit itself is still
    // allowed: 2048 bytes pass with maxBytes 2048.
    EXPECT_EQ(simpleHttpGet(server.url("/big"), {.maxBytes = 1024}), std::nullopt);
    EXPECT_EQ(simpleHttpGet(server.url("/big"), {.maxBytes = 2048})->size(), 2048u);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(simpleHttpGet(server.url("/silent"), {.totalTimeoutMs = 300}), std::nullopt);
    // The bound is far above the 300 ms limit, so a slow machine does not fail the test, yet a
    // call that ignored the limit would.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
