#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The program's general HTTP client: one call sends one request, reads the
// whole response and keeps nothing (a fresh libcurl handle per call, no
// cookie store, no connection reuse). Blocking; safe on any thread at once.
//
//     HttpReply reply = HttpRequest({.url = url, .method = HttpMethod::Post, .body = "q=1"});
//     if (reply.failure == HttpFailure::None) use(reply.status, reply.text);

enum class HttpMethod { Get, Post, Head, Put };

// The step that failed, numbered as the failure texts are (there is no 706).
enum class HttpFailure {
    None = 0,
    NoHttpService = 700,   // the HTTP library could not be started
    BadUrl = 701,          // no http or https URL
    NoSession = 702,
    NoConnection = 703,
    NoRequest = 704,       // the method could not be set
    Timeouts = 705,
    Credentials = 707,     // server or proxy credentials alike
    Cookies = 708,
    Redirects = 709,
    RequestHeaders = 710,  // an extra header line without a name, or with a stray line break
    SendFailed = 711,      // no connection, or the request could not be sent
    NoResponse = 712,      // no complete response head came
    ReadFailed = 713,      // the body broke off or passed kMaxResponseBytes
};

struct HttpRequestParams {
    std::string url;  // http or https only
    HttpMethod method = HttpMethod::Get;
    std::string body{};  // sent as GBK bytes, for every method but HEAD
    // Sent as the Cookie header when not empty. When given, the reply's
    // `cookies` is it merged with the received cookies (MergeCookies).
    std::optional<std::string> cookies{};
    // Request header lines separated by "\r\n", no final line break. A later
    // line replaces an earlier one of the same name, also a default line;
    // "Name:" alone removes that header.
    std::string extraHeaders{};
    bool noRedirects = false;  // true returns a 3xx response as it is
    std::string userName{};    // Basic credentials for the server,
    std::string password{};    // used when both are given
    std::string proxy{};       // "host:port" of an HTTP proxy; empty: none at all
    std::string proxyUserName{};  // Basic credentials for the proxy,
    std::string proxyPassword{};  // used when both are given
    int timeoutSeconds = 0;  // for connecting and for the whole exchange; < 1 means 30
};

struct HttpReply {
    // The body as text: decoded from the charset a <meta ... charset=> in its
    // first 1024 bytes names, or from GBK when it names none, "gbk" or
    // "gb2312" or one iconv does not know. Empty when the request failed
    // before the response headers were read.
    std::string text;
    HttpFailure failure = HttpFailure::None;
    // The status text after the protocol version ("200 OK"), or the failure's
    // text (httpFailureText). A body that broke off leaves "713 读取数据失败!"
    // while the other fields are still filled from what arrived.
    std::string status;
    // The final response's header block, status line first, every line
    // ending in "\r\n" and the block in an empty line, each Set-Cookie name
    // spelled exactly so.
    std::string headers;
    std::string receivedCookies;  // the cookies the final response set ("a=1; b=2")
    std::string cookies;          // the merged cookie string, when the request carried `cookies`
    std::string location;         // the final response's Location value, or empty
    std::string bytes;            // the body as received
};

// Only http and https URLs are fetched and followed (up to 10 redirects); a
// body larger than kMaxResponseBytes is cut there and counts as a read
// failure. Passwords are never logged or put in the reply.
HttpReply HttpRequest(const HttpRequestParams& request);

inline constexpr std::size_t kMaxResponseBytes = 16u * 1024u * 1024u;

// The failure's text ("711 发送请求失败!"); empty for None.
std::string httpFailureText(HttpFailure failure);

// Timeout used for a `timeoutSeconds` value, in milliseconds.
long httpTimeoutMs(int timeoutSeconds);

// The request's header block: the extra headers and a "\r\n", then each
// default line whose key the block does not hold yet (User-Agent, Accept,
// Accept-Encoding, Accept-Language, Content-Type matched in exact case, the
// others in any case, Cache-Control, and Cookie when `requestCookies` is not
// empty). Every line ends in "\r\n".
std::string httpRequestHeaderBlock(const std::string& extraHeaders, const std::string& requestCookies);
