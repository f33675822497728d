/*
 * Drives HttpRequest against servers on loopback and checks both ends of each exchange. A test
 * gives LoopbackServer a handler that turns a Request into the raw bytes of a Reply, calls
 * HttpRequest with the server's URL, then compares the returned HttpReply with what was sent back
 * and server.requests() with what arrived. Requests are looked up by index, so those tests make
 * their calls one after another and assert the count before they index. Failures come back in the
 * reply, as an HttpFailure and a status text that starts with 701 or 710 to 713.
 */
#include "LoopbackServer.h"
#include "online/HttpRequest.h"
#include "text/TextCodec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

namespace {

using Reply = LoopbackServer::Reply;
using Request = LoopbackServer::Request;

// `headers` goes into the response as it is, so each line in it needs its own CRLF. The response
// adds Content-Length and Connection: close after them.
Reply ok(const std::string& body = "ok", const std::string& headers = "") {
    return {LoopbackServer::response("HTTP/1.1 200 OK", headers, body)};
}

// The first four fields after `name` include both input and outcome: `suffix`, `method` and `body`
// go into the call, `requestLine` and `bodyOnWire` are what the server must have seen.
struct TargetCase {
    const char* name;
    const char* suffix;  // appended to http://127.0.0.1:port
    HttpMethod method;
    const char* body;
    const char* requestLine;
    const char* bodyOnWire;
};
// GoogleTest finds this by the argument's namespace, so it has to stay beside the type; without it
// a failing case is printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class HttpRequestTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(HttpRequestTarget, RequestLineAndBody) {
    const TargetCase& c = GetParam();
    LoopbackServer server([](const Request&) { return ok(); });
    const HttpReply reply = HttpRequest({.url = server.url(c.suffix), .method = c.method, .body = c.body});
    EXPECT_EQ(reply.status, "200 OK");
    const auto requests = server.requests();
    // Exactly one: a retry or a second connection would show here, and an empty list would make
    // the indexing below invalid.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, c.requestLine);
    EXPECT_EQ(requests[0].body, c.bodyOnWire);
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits. The body cases show two rules: text leaves as GBK, which turns the three UTF-8 bytes of
// 中 into two, and HEAD drops its body while GET sends one when given.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestTarget,
    ::testing::Values(TargetCase{"HostOnlyAsksForRoot", "", HttpMethod::Get, "", "GET / HTTP/1.1", ""},
                      TargetCase{"PathAndQuery", "/a/b?x=1", HttpMethod::Get, "", "GET /a/b?x=1 HTTP/1.1", ""},
                      TargetCase{"QueryWithoutPathIsDropped", "?x=1", HttpMethod::Get, "", "GET / HTTP/1.1", ""},
                      TargetCase{"PostSendsBodyAsGbk", "/p", HttpMethod::Post, "中=1", "POST /p HTTP/1.1",
                                 "\xD6\xD0=1"},
                      TargetCase{"Head", "/p", HttpMethod::Head, "x", "HEAD /p HTTP/1.1", ""},
                      TargetCase{"Put", "/p", HttpMethod::Put, "x", "PUT /p HTTP/1.1", "x"},
                      TargetCase{"GetWithBody", "/p", HttpMethod::Get, "x", "GET /p HTTP/1.1", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero and negative seconds both mean the default of 30 s; other values are multiplied by 1000.
TEST(HttpRequest, TimeoutSeconds) {
    for (const auto& [given, ms] : {std::pair{0, 30000L}, {-5, 30000L}, {1, 1000L}, {10, 10000L}}) {
        EXPECT_EQ(httpTimeoutMs(given), ms) << given;
    }
}

struct BlockCase {
    const char* name;
    const char* extra;
    const char* cookies;
    const char* block;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class HeaderBlock : public ::testing::TestWithParam<BlockCase> {};

// Needs no server, since the block is plain text built from the two arguments: the caller's lines
// first, then the missing defaults in a fixed order, then the cookies.
TEST_P(HeaderBlock, DefaultsOnlyWhereMissing) {
    EXPECT_EQ(httpRequestHeaderBlock(GetParam().extra, GetParam().cookies), GetParam().block);
}

// Macros and not constants, because the cases join them with the literals beside them into one
// string at compile time.
#define UA "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
#define ACCEPTS                                                                                        \
    "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\nAccept-Language: " \
    "zh-cn\r\n"
#define FORM "Content-Type: application/x-www-form-urlencoded\r\n"
#define NOCACHE "Cache-Control: no-cache\r\n"

// Suppression differs by header: `user-agent:` in small letters holds back the default,
// `content-type:` does not and leaves two lines in the block. Extra lines given without a final
// CRLF get one, and empty ones add no blank line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderBlock,
    ::testing::Values(BlockCase{"AllDefaults", "", "", UA ACCEPTS FORM NOCACHE},
                      BlockCase{"CookiesWhenGiven", "", "a=1", UA ACCEPTS FORM NOCACHE "Cookie: a=1\r\n"},
                      BlockCase{"LowerCaseUserAgentSuppresses", "user-agent: X", "", "user-agent: X\r\n" ACCEPTS FORM NOCACHE},
                      BlockCase{"LowerCaseContentTypeDoesNot", "content-type: a/b", "",
                                "content-type: a/b\r\n" UA ACCEPTS FORM NOCACHE},
                      BlockCase{"OwnCookieLineSuppresses", "Cookie: z=9", "a=1", "Cookie: z=9\r\n" UA ACCEPTS FORM NOCACHE},
                      // The key includes the space after the colon.
                      BlockCase{"KeyNeedsItsSpace", "Accept:x", "", "Accept:x\r\n" UA ACCEPTS FORM NOCACHE}),
    [](const auto& info) { return std::string(info.param.name); });

// The replies are ignored here; only what the server recorded counts. The second call sends the
// two lower-case names of the block cases, to show what becomes of them beyond the block.
TEST(HttpRequest, HeadersOnTheWire) {
    LoopbackServer server([](const Request&) { return ok(); });
    HttpRequest({.url = server.url("/"), .cookies = "a=1"});
    HttpRequest({.url = server.url("/"), .extraHeaders = "user-agent: X\r\ncontent-type: a/b\r\nX-Mine: 1"});
    HttpRequest({.url = server.url("/"), .method = HttpMethod::Post, .body = std::string(3000, 'b')});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const Request& plain = requests[0];
    EXPECT_EQ(plain.header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    EXPECT_EQ(plain.header("Accept"), "text/html, application/xhtml+xml, */*");
    EXPECT_EQ(plain.header("Accept-Encoding"), "gbk, GB2312");
    EXPECT_EQ(plain.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(plain.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(plain.header("Cache-Control"), "no-cache");
    EXPECT_EQ(plain.header("Cookie"), "a=1");
    // A later line of the same name replaces the earlier one, as one header.
    const Request& own = requests[1];
    EXPECT_EQ(own.header("User-Agent"), "X");
    EXPECT_EQ(own.headerCount("User-Agent"), 1);
    // The default wins over the caller's a/b: the lower-case line did not hold it back, so it
    // follows in the block and replaces the earlier one.
    EXPECT_EQ(own.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(own.headerCount("Content-Type"), 1);
    EXPECT_EQ(own.header("X-Mine"), "1");
    EXPECT_EQ(own.headerCount("Cookie"), 0);
    // A larger body goes out at once, without waiting for a 100-continue.
    EXPECT_EQ(requests[2].headerCount("Expect"), 0);
    EXPECT_EQ(requests[2].body.size(), 3000u);
}

// One line without a colon, one with a bare LF between two headers that would each be good, and
// one with an empty name. A single bad line fails the whole request.
TEST(HttpRequest, BadHeaderLinesFail710) {
    LoopbackServer server([](const Request&) { return ok(); });
    for (const char* extra : {"no colon here", "X-A: 1\nX-B: 2", ": nameless"}) {
        const HttpReply reply = HttpRequest({.url = server.url("/"), .extraHeaders = extra});
        EXPECT_EQ(reply.text, "");
        EXPECT_EQ(reply.failure, HttpFailure::RequestHeaders) << extra;
        EXPECT_EQ(reply.status, "710 设置协议头失败!") << extra;
    }
    // The lines are checked before anything is sent, so the server has seen no request.
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpRequest, ResponseHeadersCookiesAndBytes) {
    LoopbackServer server([](const Request&) {
        return ok("body", "Set-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nX-Other: y\r\n");
    });
    const HttpReply reply = HttpRequest({.url = server.url("/c"), .cookies = "a=0; z=1; b=5"});
    EXPECT_EQ(reply.failure, HttpFailure::None);
    EXPECT_EQ(reply.text, "body");
    EXPECT_EQ(reply.bytes, "body");
    EXPECT_EQ(reply.status, "200 OK");
    // The second cookie line was sent as `set-cookie` and comes back as `Set-Cookie`, so names
    // here are not byte for byte those of the server. The block keeps the status line and the
    // closing blank line.
    EXPECT_EQ(reply.headers,
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nX-Other: y\r\nContent-Length: 4\r\n"
              "Connection: close\r\n\r\n");
    // Only name and value are kept; `path=/` is dropped.
    EXPECT_EQ(reply.receivedCookies, "a=1; b=2");
    // The received ones first and winning, then the sent ones they left.
    EXPECT_EQ(reply.cookies, "a=1; b=2; z=1");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Cookie"), "a=0; z=1; b=5");

    // The server sets a and b on this call too, yet `cookies` stays empty. A caller that sends
    // none has to read `receivedCookies`.
    EXPECT_EQ(HttpRequest({.url = server.url("/c")}).cookies, "") << "no cookies sent, none merged";
}

TEST(HttpRequest, CredentialsAndProxy) {
    LoopbackServer server([](const Request&) { return ok(); });
    // Basic credentials are the base64 of name, colon and password, here of `u:p`. The next call
    // gives a name alone, and then no Authorization header is sent.
    HttpRequest({.url = server.url("/"), .userName = "u", .password = "p"});
    HttpRequest({.url = server.url("/"), .userName = "u"});
    // The loopback server acting as the proxy sees the absolute URL.
    const std::string proxy = "127.0.0.1:" + std::to_string(server.port());
    // The host in this URL is never contacted: the connection goes to the proxy, which answers in
    // its place.
    const HttpReply viaProxy = HttpRequest(
        {.url = "http://far.example/x?y=1", .proxy = proxy, .proxyUserName = "pu", .proxyPassword = "pp"});
    EXPECT_EQ(viaProxy.status, "200 OK");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), "Basic dTpw");
    EXPECT_EQ(requests[1].headerCount("Authorization"), 0);
    EXPECT_EQ(requests[2].requestLine, "GET http://far.example/x?y=1 HTTP/1.1");
    EXPECT_EQ(requests[2].header("Proxy-Authorization"), "Basic cHU6cHA=");
}

// The handler matches ` /r ` with its spaces and no method, so it redirects GET and POST alike;
// paths it does not know get the target page.
TEST(HttpRequest, Redirects) {
    LoopbackServer server([](const Request& r) {
        if (r.requestLine.find(" /r ") != std::string::npos) {
            return Reply{LoopbackServer::response("HTTP/1.1 302 Found", "Location: /t\r\n", "moved")};
        }
        if (r.requestLine.starts_with("GET /ftp ")) {
            return Reply{LoopbackServer::response("HTTP/1.1 302 Found", "Location: ftp://127.0.0.1/\r\n", "")};
        }
        return ok("target");
    });
    const HttpReply followed = HttpRequest({.url = server.url("/r")});
    EXPECT_EQ(followed.text, "target");
    EXPECT_EQ(followed.status, "200 OK");
    // Describes the last response, and the followed one carries no Location.
    EXPECT_EQ(followed.location, "");

    const HttpReply kept = HttpRequest({.url = server.url("/r"), .noRedirects = true});
    EXPECT_EQ(kept.text, "moved");
    EXPECT_EQ(kept.status, "302 Found");
    EXPECT_EQ(kept.location, "/t");

    // A POST that is redirected goes on as a GET.
    EXPECT_EQ(HttpRequest({.url = server.url("/r"), .method = HttpMethod::Post, .body = "q=1"}).text, "target");
    const auto requests = server.requests();
    // Two for the followed GET, one for the kept 302 and two for the POST, which puts the POST and
    // its follow-up at 3 and 4.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].requestLine, "POST /r HTTP/1.1");
    EXPECT_EQ(requests[4].requestLine, "GET /t HTTP/1.1");

    // Only http and https are followed.
    const HttpReply ftp = HttpRequest({.url = server.url("/ftp")});
    EXPECT_EQ(ftp.text, "");
    // A 302 did arrive, but a redirect that can't be followed is reported as no response.
    EXPECT_EQ(ftp.failure, HttpFailure::NoResponse);
    EXPECT_EQ(ftp.status, "712 服务器未响应!");
}

struct CharsetCase {
    const char* name;
    std::string page;
    std::string text;
};
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class HttpRequestCharset : public ::testing::TestWithParam<CharsetCase> {};

// `text` is the page converted to UTF-8, while `bytes` must equal what the server sent whatever
// charset was found.
TEST_P(HttpRequestCharset, BodyText) {
    const CharsetCase& c = GetParam();
    LoopbackServer server([&](const Request&) { return ok(c.page); });
    const HttpReply reply = HttpRequest({.url = server.url("/")});
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.bytes, c.page);
}

const std::string kGbk = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kBig5 = "\xA4\xA4\xA4\xE5";  // 中文

// The charset is looked for in the first 1024 bytes only. After 1020 spaces just `<met` falls
// inside, so the page counts as having none and is read as GBK. Plain ASCII survives that
// unchanged; the UTF-8 bytes of 中 do not, and the last case lets the codec work out the misread
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestCharset,
    ::testing::Values(
        CharsetCase{"Utf8Decoded", "<meta charset=\"utf-8\">中文", "<meta charset=\"utf-8\">中文"},
        CharsetCase{"GbkAsRead", "<meta content=\"text/html; charset=gbk\">" + kGbk,
                    "<meta content=\"text/html; charset=gbk\">中文"},
        CharsetCase{"Gb2312AsRead", "<META charset=gb2312>" + kGbk, "<META charset=gb2312>中文"},
        CharsetCase{"GbkCapitalsDecoded", "<meta charset=GBK>" + kGbk, "<meta charset=GBK>中文"},
        CharsetCase{"Big5Decoded", "<meta charset=big5>" + kBig5, "<meta charset=big5>中文"},
        CharsetCase{"NoCharsetIsGbk", kGbk, "中文"},
        CharsetCase{"UnknownCharsetIsGbk", "<meta charset=x-none>" + kGbk, "<meta charset=x-none>中文"},
        CharsetCase{"CharsetPastFirst1024BytesIgnored", std::string(1020, ' ') + "<meta charset=utf-8>",
                    std::string(1020, ' ') + "<meta charset=utf-8>"},
        CharsetCase{"Utf8PageBeyond1024ReadAsGbk", std::string(1020, ' ') + "<meta charset=utf-8>中",
                    std::string(1020, ' ') + "<meta charset=utf-8>" + textcodec::gbkToUtf8("中")}),
    [](const auto& info) { return std::string(info.param.name); });

// No scheme, a scheme other than http, no host, a space in the host, and nothing at all. An ftp
// URL given directly fails here with 701, unlike one reached by a redirect, which gives 712.
TEST(HttpRequest, UnusableUrlsFail701) {
    for (const char* url : {"127.0.0.1/x", "ftp://127.0.0.1/", "http://", "http://a b/", ""}) {
        const HttpReply reply = HttpRequest({.url = url});
        EXPECT_EQ(reply.text, "") << url;
        EXPECT_EQ(reply.failure, HttpFailure::BadUrl) << url;
        EXPECT_EQ(reply.status, "701 解析URL地址失败!") << url;
    }
}

// A connection that can't be made counts as a failed send, 711, and so differs from a server that
// accepts and then says nothing, 712.
TEST(HttpRequest, RefusedConnectionFails711) {
    RefusingPort refusing;
    const HttpReply reply = HttpRequest({.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/"});
    EXPECT_EQ(reply.text, "");
    EXPECT_EQ(reply.failure, HttpFailure::SendFailed);
    EXPECT_EQ(reply.status, "711 发送请求失败!");
}

TEST(HttpRequest, NoReplyFails712) {
    // An empty reply: the connection closes without a single byte sent.
    LoopbackServer closes([](const Request&) { return Reply{}; });
    const HttpReply closed = HttpRequest({.url = closes.url("/")});
    EXPECT_EQ(closed.text, "");
    EXPECT_EQ(closed.failure, HttpFailure::NoResponse);
    EXPECT_EQ(closed.status, "712 服务器未响应!");

    // A server that never answers is given up after the timeout.
    LoopbackServer silent([](const Request&) { return Reply{"", true}; });
    const auto start = std::chrono::steady_clock::now();
    const HttpReply silence = HttpRequest({.url = silent.url("/"), .timeoutSeconds = 1});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silence.text, "");
    EXPECT_EQ(silence.status, "712 服务器未响应!");
    // The lower bound leaves 100 ms of slack below the 1 s timeout. The upper one is loose for
    // slow machines but far below the 30 s default, so an ignored timeout still fails.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
}

// The head promises 100 bytes and 3 follow before the connection ends. Text, bytes, cookies and
// headers are all kept, so a caller must look at `failure`; text that isn't empty does not mean
// success.
TEST(HttpRequest, BrokenBodyFails713AndKeepsWhatArrived) {
    LoopbackServer server([](const Request&) {
        return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: a=1\r\n\r\nabc"};
    });
    const HttpReply reply = HttpRequest({.url = server.url("/")});
    EXPECT_EQ(reply.text, "abc");
    EXPECT_EQ(reply.failure, HttpFailure::ReadFailed);
    EXPECT_EQ(reply.status, "713 读取数据失败!");
    EXPECT_EQ(reply.bytes, "abc");
    EXPECT_EQ(reply.receivedCookies, "a=1");
    EXPECT_TRUE(reply.headers.starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpRequest, OversizedBodyIsCutAndFails713) {
    // No Content-Length: the body ends with the connection.
    LoopbackServer server([](const Request&) {
        return Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kMaxResponseBytes + 4096, 'x')};
    });
    const HttpReply reply = HttpRequest({.url = server.url("/")});
    EXPECT_EQ(reply.failure, HttpFailure::ReadFailed);
    EXPECT_EQ(reply.status, "713 读取数据失败!");
    // Cut exactly at the cap: the 4096 bytes beyond it are dropped and what came before is kept.
    EXPECT_EQ(reply.bytes.size(), kMaxResponseBytes);
}

TEST(HttpRequest, ConcurrentCallsOnThreads) {
    // Echoes the path, so that a reply handed to the wrong caller shows: `GET /t2 HTTP/1.1` from
    // offset 4 for 3 characters is `/t2`. That fits single-digit numbers only.
    LoopbackServer server([](const Request& r) { return ok(r.requestLine.substr(4, 3)); });
    // Sized before the threads start, so each writes an element of its own and the vector never
    // moves under them.
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        // `k` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, k] {
            texts[static_cast<std::size_t>(k)] = HttpRequest({.url = server.url("/t" + std::to_string(k))}).text;
        });
    }
    // Joined before the texts are read, which also keeps the captured locals alive for as long as
    // the threads use them.
    for (auto& t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(texts[static_cast<std::size_t>(k)], "/t" + std::to_string(k));
}

}  // namespace
