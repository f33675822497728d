#include "http/RequestParser.h"

#include <algorithm>
#include <array>

namespace http {

namespace {

using Kind = ParsedHead::Kind;

ParsedHead refused(int status, std::string why) {
    ParsedHead p;
    p.kind = Kind::Refused;
    p.status = status;
    p.why = std::move(why);
    return p;
}

constexpr const char* kMalformedLine = "the request line is malformed: a method, a target and HTTP/1.1, one space apart";

// A byte count for a message: "800 bytes", "16 KB", "20 MB".
std::string bytesText(std::size_t n) {
    if (n >= 10u << 20) return std::to_string(n >> 20) + " MB";
    if (n >= 10u << 10) return std::to_string(n >> 10) + " KB";
    return std::to_string(n) + " bytes";
}

bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// Visible characters, spaces, tabs and bytes above 127: no control byte.
bool isFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether the comma-separated list `value` holds `token` (any case).
bool listHolds(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const size_t comma = value.find(',');
        if (equalsIgnoringCase(trimmed(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

constexpr std::array<std::string_view, 9> kMethods = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "CONNECT", "TRACE"};

// "HTTP/" DIGIT "." DIGIT
bool isVersion(std::string_view v) {
    return v.size() == 8 && v.substr(0, 5) == "HTTP/" && v[5] >= '0' && v[5] <= '9' && v[6] == '.' && v[7] >= '0' &&
           v[7] <= '9';
}

// Whether `line`, a request line or its start, can still be one: a method
// of token characters, a space, a target of visible ASCII, a space and the
// start of "HTTP/" DIGIT "." DIGIT. Each byte is judged by those before
// it alone, so a start refused here is refused whatever follows, and a
// whole line refused here is one parseRequestLine refuses with 400 too.
bool startsLikeRequestLine(std::string_view line) {
    size_t i = 0;
    for (; i < line.size() && line[i] != ' '; ++i)
        if (!isTokenChar(line[i])) return false;
    if (i == line.size()) return true;
    if (i == 0) return false;
    const size_t targetAt = ++i;
    for (; i < line.size() && line[i] != ' '; ++i)
        if (line[i] <= 0x20 || line[i] >= 0x7F) return false;
    if (i == line.size()) return true;
    if (i == targetAt) return false;
    static constexpr std::string_view kVersion = "HTTP/0.0";
    const std::string_view version = line.substr(i + 1);
    if (version.size() > kVersion.size()) return false;
    for (size_t k = 0; k < version.size(); ++k)
        if (kVersion[k] == '0' ? version[k] < '0' || version[k] > '9' : version[k] != kVersion[k]) return false;
    return true;
}

// The request line into `r`: 0, or the status that refuses it (400 when
// malformed, 501 for a method this server does not know, 505 for a
// version other than 1.0 and 1.1).
int parseRequestLine(std::string_view line, Request& r) {
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return 400;
    const size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return 400;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method) || !isVersion(version)) return 400;
    if (target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return 400;
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) return 501;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return 505;
    r.method = method;
    r.target = target;
    r.version = version == "HTTP/1.1" ? HttpVersion::Http11 : HttpVersion::Http10;
    // An HTTP/1.0 client gets its reply and the close that ends it.
    r.keepAlive = r.version == HttpVersion::Http11;
    return 0;
}

// The target's path and query into `r`: origin form ("/path?query") or
// absolute form ("http://host/path?query"); false for any other.
bool parseTarget(std::string_view target, Request& r) {
    if (target.front() != '/') {
        size_t scheme = 0;
        if (target.size() > 7 && equalsIgnoringCase(target.substr(0, 7), "http://"))
            scheme = 7;
        else if (target.size() > 8 && equalsIgnoringCase(target.substr(0, 8), "https://"))
            scheme = 8;
        else
            return false;
        target.remove_prefix(scheme);
        const size_t pathAt = target.find_first_of("/?");
        if (pathAt == 0) return false;  // no host
        target = pathAt == std::string_view::npos ? std::string_view("/") : target.substr(pathAt);
    }
    const size_t q = target.find('?');
    r.path = decodePath(target.substr(0, q));
    if (r.path.empty() || r.path.front() != '/') r.path.insert(r.path.begin(), '/');
    if (q == std::string_view::npos) return true;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            r.params.emplace_back(percentDecode(pair.substr(0, eq), true),
                                  eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return true;
}

}  // namespace

std::string decodePath(std::string_view path) {
    // Decoded part by part, so that an escaped slash stays inside its part
    // and never makes a route's path of another.
    std::string out;
    out.reserve(path.size());
    for (;;) {
        const size_t slash = [&] {
            for (size_t i = 0; i + 2 < path.size(); ++i)
                if (path[i] == '%' && path[i + 1] == '2' && (path[i + 2] == 'F' || path[i + 2] == 'f')) return i;
            return std::string_view::npos;
        }();
        out += percentDecode(path.substr(0, slash), false);
        if (slash == std::string_view::npos) return out;
        // %2f and %2F alike: the same escape, one route.
        out += "%2F";
        path.remove_prefix(slash + 3);
    }
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (text[i] == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

ParsedHead parseHead(std::string_view input, const HttpLimits& limits) {
    // The request line. Its length is judged before its form, so that a
    // head read in pieces is refused for the same reason as when whole.
    // A start that no request has (a TLS hello) is refused first, from
    // the bytes a line may have, so that it is told at once.
    const size_t lineEnd = input.find('\n');
    const bool crlf = lineEnd != std::string_view::npos && lineEnd > 0 && input[lineEnd - 1] == '\r';
    const size_t lineSoFar = lineEnd != std::string_view::npos ? lineEnd - (crlf ? 1 : 0)
                                                                : input.size() - (!input.empty() && input.back() == '\r' ? 1 : 0);
    const auto longLine = [&] {
        return refused(414, "the request line is longer than " + bytesText(limits.requestLine));
    };
    const auto bareLf = [] { return refused(400, "a line of the request's head ends in LF without CR"); };
    if (!startsLikeRequestLine(input.substr(0, std::min(lineSoFar, limits.requestLine))))
        return refused(400, "this is no HTTP request: " + std::string(kMalformedLine));
    if (lineEnd == std::string_view::npos) return lineSoFar > limits.requestLine ? longLine() : ParsedHead{};
    if (lineEnd - (crlf ? 1 : 0) > limits.requestLine) return longLine();
    if (!crlf) return bareLf();
    ParsedHead p;
    Request& r = p.request;
    const std::string_view requestLine = input.substr(0, lineEnd - 1);
    if (requestLine.find('\r') != std::string_view::npos) return refused(400, kMalformedLine);
    if (const int status = parseRequestLine(requestLine, r))
        return refused(status, status == 501 ? "the request's method is not one this server knows"
                               : status == 505 ? "the HTTP version is not served: send HTTP/1.1 or HTTP/1.0"
                                               : kMalformedLine);

    // The header lines, up to the empty one.
    const size_t headersAt = lineEnd + 1;
    size_t at = headersAt;
    for (;;) {
        const size_t end = input.find('\n', at);
        const auto largeHeaders = [&] {
            return refused(431, "the request's headers are longer than " + bytesText(limits.headerBytes));
        };
        if (end == std::string_view::npos)
            return input.size() - headersAt > limits.headerBytes ? largeHeaders() : ParsedHead{};
        if (end + 1 - headersAt > limits.headerBytes) return largeHeaders();
        if (end == at || input[end - 1] != '\r') return bareLf();
        const std::string_view line = input.substr(at, end - 1 - at);
        at = end + 1;
        if (line.empty()) break;
        if (r.headers.size() == limits.headerCount)
            return refused(431, "the request has more than " + std::to_string(limits.headerCount) + " headers");
        const size_t colon = line.find(':');
        // A name with space before the colon, or a line folded onto the
        // previous one, is read differently by different servers.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return refused(400, "a header line is malformed: a name, a colon right after it, then the value");
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!isFieldValue(value)) return refused(400, "a header's value holds a control character");
        r.headers.emplace_back(line.substr(0, colon), value);
    }
    p.headLength = at;

    // One framing only, and one host: a request that names two could be
    // routed by one reader and answered by another.
    int lengths = 0;
    int hosts = 0;
    for (const auto& [name, value] : r.headers) {
        if (equalsIgnoringCase(name, "Transfer-Encoding"))
            return refused(400, "Transfer-Encoding is not taken: send the body with a Content-Length");
        if (equalsIgnoringCase(name, "Content-Length")) {
            if (++lengths > 1 || value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return refused(400, "the Content-Length is repeated or not a plain number");
            p.bodyLength = std::stoull(value);
        }
        if (equalsIgnoringCase(name, "Host")) ++hosts;
        if (equalsIgnoringCase(name, "Connection") && listHolds(value, "close")) r.keepAlive = false;
        if (equalsIgnoringCase(name, "Expect") && equalsIgnoringCase(value, "100-continue"))
            p.expectsContinue = r.version == HttpVersion::Http11;
    }
    if (hosts > 1) return refused(400, "the request has more than one Host header");
    if (hosts == 0 && r.version == HttpVersion::Http11) return refused(400, "an HTTP/1.1 request needs a Host header");
    if (p.bodyLength > 0 && (r.method == "GET" || r.method == "HEAD"))
        return refused(400, "a GET or HEAD request may not carry a body");
    if (p.bodyLength > limits.body)
        return refused(413, "the request's body is larger than " + bytesText(limits.body) + ", the most this server takes");
    if (!parseTarget(r.target, r)) return refused(400, "the request's target is neither a path nor an http:// or https:// address");
    p.kind = Kind::Complete;
    return p;
}

}  // namespace http
