// The request head parser on its own: verdicts, what a request it accepts
// holds, and that reading a head in pieces never changes the verdict.
#include "http/RequestParser.h"

#include <gtest/gtest.h>

#include <string>

using http::HttpLimits;
using http::HttpVersion;
using http::ParsedHead;
using http::parseHead;
using Kind = ParsedHead::Kind;

namespace {

// Limits small enough for the table below to cross each with a short input: a request line of 40
// bytes passes and one of 41 is refused, a header value of 80 bytes overruns the header bytes,
// Host and four more headers make five against 4, and a Content-Length of 11 exceeds the 10
// allowed.
HttpLimits smallLimits() {
    HttpLimits l;
    l.requestLine = 40;
    l.headerBytes = 80;
    l.headerCount = 4;
    l.body = 10;
    return l;
}

// Every prefix of `input` is incomplete or gets the whole input's verdict:
// a server reading the head as it trickles in must not refuse early, nor
// act on a part of it.
void expectSplitsAgree(const std::string& input, const HttpLimits& limits) {
    const ParsedHead whole = parseHead(input, limits);
    // Starts at the empty prefix and stops one byte short, since the full input is `whole` itself.
    // Each prefix is parsed afresh from byte 0.
    for (size_t n = 0; n < input.size(); ++n) {
        const ParsedHead part = parseHead(std::string_view(input).substr(0, n), limits);
        // Undecided is right for any prefix. When the whole input is itself Incomplete this is the
        // only way through: a prefix that gets a verdict then fails the comparison of kinds.
        if (part.kind == Kind::Incomplete) continue;
        SCOPED_TRACE(testing::Message() << "first " << n << " bytes");
        // An ASSERT returns from this helper alone, so a wrong kind ends the check of this input
        // and the caller goes on to its next case. The casts let a failure print the scoped enum
        // as a number.
        ASSERT_EQ(int(part.kind), int(whole.kind));
        EXPECT_EQ(part.status, whole.status);
        EXPECT_EQ(part.why, whole.why);
        EXPECT_EQ(part.headLength, whole.headLength);
        EXPECT_EQ(part.request.target, whole.request.target);
        EXPECT_EQ(part.request.headers, whole.request.headers);
    }
}

TEST(RequestParser, Verdicts) {
    // 5 bytes before the fill, 26 of fill and 9 after it make 40. The assertion guards that sum,
    // because the cases at and just over the limit prove nothing if the line is a byte off.
    const std::string line40 = "GET /" + std::string(26, 'a') + " HTTP/1.1";  // exactly the limit
    ASSERT_EQ(line40.size(), 40u);
    // `status` is 0 unless the head is refused; `name` only labels failures.
    struct Case {
        const char* name;
        std::string input;
        Kind kind;
        int status;
    };
    // Where two rules could refuse one input, the split check settles which must win: the long
    // line ended by a bare LF is 414 and not 400, because its first 41 bytes are already 414 on
    // their own. In the same way the prefix of the HTTP/1.10 case that ends in HTTP/1.1 has to
    // stay Incomplete, not accepted. The TLS case passes its length of 11 since the literal holds
    // zero bytes, and a string built without it would stop after the first four.
    const Case cases[] = {
        {"plain GET", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Complete, 0},
        {"head not ended", "GET /a HTTP/1.1\r\nHost: x\r\n", Kind::Incomplete, 0},
        {"HTTP/1.0 without Host", "GET /a HTTP/1.0\r\n\r\n", Kind::Complete, 0},
        {"HTTP/1.1 without Host", "GET /a HTTP/1.1\r\nX: y\r\n\r\n", Kind::Refused, 400},
        {"two Hosts", "GET /a HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", Kind::Refused, 400},
        {"two Hosts in 1.0", "GET /a HTTP/1.0\r\nHost: x\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        {"unknown method", "BREW /a HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 501},
        {"method in small letters", "get /a HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 501},
        {"method not a token", "G(T /a HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        {"version 2.0", "GET /a HTTP/2.0\r\nHost: x\r\n\r\n", Kind::Refused, 505},
        {"version 1.2", "GET /a HTTP/1.2\r\nHost: x\r\n\r\n", Kind::Refused, 505},
        {"version malformed", "GET /a HTTP/1\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        {"version in small letters", "GET /a http/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        {"request line at the limit", line40 + "\r\nHost: x\r\n\r\n", Kind::Complete, 0},
        {"request line at the limit, its CR alone", line40 + "\r", Kind::Incomplete, 0},
        {"request line over the limit", line40 + "x", Kind::Refused, 414},
        {"long line ended by a bare LF", line40 + "x\n", Kind::Refused, 414},
        {"header bytes over the limit", "GET /a HTTP/1.1\r\nHost: x\r\nX: " + std::string(80, 'b'), Kind::Refused, 431},
        {"too many headers", "GET /a HTTP/1.1\r\nHost: x\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", Kind::Refused, 431},
        {"body at the cap", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n", Kind::Complete, 0},
        {"body over the cap", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n", Kind::Refused, 413},
        {"two lengths", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", Kind::Refused, 400},
        {"chunked", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", Kind::Refused, 400},
        {"GET with a body", "GET /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n", Kind::Refused, 400},
        {"bare LF after a header", "GET /a HTTP/1.1\r\nHost: x\n\r\n", Kind::Refused, 400},
        {"space before the colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", Kind::Refused, 400},
        {"empty line first", "\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        {"asterisk target", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Refused, 400},
        // No line end needed to see these are no HTTP.
        {"TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), Kind::Refused, 400},
        {"control byte in the target", "GET /a\x01b", Kind::Refused, 400},
        {"no version after the target", "GET /a x", Kind::Refused, 400},
        {"version too long", "GET /a HTTP/1.10", Kind::Refused, 400},
        {"two spaces before the target", "GET  /a", Kind::Refused, 400},
        {"a start that may become a request", "GET /a HTT", Kind::Incomplete, 0},
    };
    const HttpLimits limits = smallLimits();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedHead p = parseHead(c.input, limits);
        EXPECT_EQ(int(p.kind), int(c.kind));
        EXPECT_EQ(p.status, c.status);
        // A refusal says what was wrong; nothing else has a reason.
        EXPECT_EQ(p.why.empty(), c.kind != Kind::Refused) << p.why;
        expectSplitsAgree(c.input, limits);
    }
}

TEST(RequestParser, AcceptedRequestHoldsWhatWasSent) {
    const std::string head =
        "POST http://example.org/a%20b/c?x=1&y=two+words&z=%41&flag HTTP/1.1\r\n"
        "Host: example.org\r\n"
        "X-Spaced:   value with space \t\r\n"
        "Content-Length: 7\r\n"
        "Expect: 100-continue\r\n"
        "Connection: keep-alive, close\r\n"
        "\r\n";
    // The default limits, because this head breaks the small ones with a request line over 40
    // bytes and five headers. The payload behind it must not count towards the head.
    const ParsedHead p = parseHead(head + "payload", HttpLimits{});
    ASSERT_EQ(int(p.kind), int(Kind::Complete));
    EXPECT_EQ(p.request.method, "POST");
    // The target names scheme and host, yet the path starts after them and leaves out the query.
    EXPECT_EQ(p.request.path, "/a b/c");
    EXPECT_EQ(p.request.param("y"), "two words");
    EXPECT_EQ(p.request.param("z"), "A");
    // A name without an equals sign is kept with an empty value, and parameters stay in the order
    // sent, so `flag` is last.
    EXPECT_EQ(p.request.params.back(), (std::pair<std::string, std::string>("flag", "")));
    // Found in small letters though sent as X-Spaced, and trimmed of the spaces and the tab around
    // it; the inner spaces stay.
    EXPECT_EQ(p.request.header("x-spaced"), "value with space");
    // Counts up to and including the blank line, so it is also the offset where the body starts.
    EXPECT_EQ(p.headLength, head.size());
    EXPECT_EQ(p.bodyLength, 7u);
    EXPECT_TRUE(p.expectsContinue);
    // `close` decides even though the same Connection line names keep-alive before it.
    EXPECT_FALSE(p.request.keepAlive);
    EXPECT_EQ(p.request.version, HttpVersion::Http11);

    // An escaped slash stays escaped: "/a%2Fb" is not the route "/a/b";
    // either case of the escape is the same route.
    for (const auto& [target, path] : {std::pair{"/count1%2Fcount.asp", "/count1%2Fcount.asp"},
                                       std::pair{"/a%2fb%20c/%41", "/a%2Fb c/A"}}) {
        const ParsedHead q = parseHead(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n", HttpLimits{});
        EXPECT_EQ(q.request.path, path);
    }

    // HTTP/1.0 closes after its reply and is never told to continue.
    const ParsedHead old = parseHead("POST /a HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n", HttpLimits{});
    // Complete without a Host, which 1.0 may leave out.
    ASSERT_EQ(int(old.kind), int(Kind::Complete));
    EXPECT_FALSE(old.request.keepAlive);
    EXPECT_FALSE(old.expectsContinue);
}

}  // namespace
