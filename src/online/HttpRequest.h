#pragma once

#include <string>

// The program's general HTTP client: one call sends one request, reads the
// whole response and keeps nothing (a fresh libcurl handle per call, no
// cookie store, no connection reuse). Blocking; safe on any thread at once.
//
// Parameters 2 to 17 come in this struct, in their fixed order, so a caller
// names only those it supplies:
//     std::string status;
//     std::string text = HttpRequest(url, {.method = 1, .body = "q=1", .status = &status});
// An out parameter is supplied by pointing it at a variable; nullptr means
// omitted.
struct HttpRequestArgs {
    int method = 0;    // 2: 0 GET, 1 POST, 2 HEAD, 3 PUT, anything else GET
    std::string body{};  // 3: sent as GBK bytes, for every method but HEAD
    // 4 (in/out): sent as the Cookie header when not empty, and replaced by
    // MergeCookies(it, received cookies) after the response. Omitted: no
    // Cookie header from this parameter.
    std::string* requestCookies = nullptr;
    // 5 (out): the cookies the final response set ("a=1; b=2"), added to what
    // the variable held.
    std::string* receivedCookies = nullptr;
    // 6: request header lines separated by "\r\n", no final line break. A
    // later line replaces an earlier one of the same name, also a default
    // line; "Name:" alone removes that header.
    std::string extraHeaders{};
    // 7 (out): the final response's header block, status line first, every
    // line ending in "\r\n" and the block in an empty line, each Set-Cookie
    // name spelled exactly so.
    std::string* responseHeaders = nullptr;
    bool noRedirects = false;  // 8: true returns a 3xx response as it is
    std::string userName{};      // 9, 10: Basic credentials for the server,
    std::string password{};      //        used when both are given
    std::string proxy{};         // 11: "host:port" of an HTTP proxy; empty: none at all
    std::string proxyUserName{};  // 12, 13: Basic credentials for the proxy,
    std::string proxyPassword{};  //         used when both are given
    int timeout = 0;            // 14: seconds for connecting and for the whole exchange; < 1 means 30
    std::string* location = nullptr;  // 15 (out): the final response's Location value, or empty
    // 16 (out): the status text after the protocol version ("200 OK"), or
    // the text of the step that failed ("711 发送请求失败!", see
    // HttpStatusText). A body that broke off leaves "713 读取数据失败!"
    // while the other outputs are still written from what arrived.
    std::string* status = nullptr;
    std::string* responseBytes = nullptr;  // 17 (out): the body as received
};

// Returns the body as text: decoded from the charset a <meta ... charset=>
// in its first 1024 bytes names, or from GBK when it names none, "gbk" or
// "gb2312" or one iconv does not know. Empty when the request failed before
// the response headers were read; the outputs then stay untouched apart from
// status. Only http and https URLs are fetched and followed (up to 10
// redirects); a body larger than kMaxResponseBytes is cut there and counts as
// a read failure (713). Passwords are never logged or put in any output.
std::string HttpRequest(const std::string& url, const HttpRequestArgs& args = {});

inline constexpr std::size_t kMaxResponseBytes = 16u * 1024u * 1024u;

// The failure texts, by code 700..713 (there is no 706); empty for others.
std::string HttpStatusText(int code);

// Timeout used for a `timeout` argument, in milliseconds.
long HttpTimeoutMs(int timeoutSeconds);

// The request's header block: the extra headers and a "\r\n", then each
// default line whose key the block does not hold yet (User-Agent, Accept,
// Accept-Encoding, Accept-Language, Content-Type matched in exact case, the
// others in any case, Cache-Control, and Cookie when `requestCookies` is not
// empty). Every line ends in "\r\n".
std::string HttpRequestHeaderBlock(const std::string& extraHeaders, const std::string& requestCookies);
