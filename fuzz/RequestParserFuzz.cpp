// libFuzzer entry for the HTTP request head parser. Built and run by
// scripts/fuzz-http. Besides crashes it checks that the verdict does not
// depend on how the bytes arrive: every prefix of the input is incomplete
// or gets exactly what the whole input gets, as a server reading a head
// in pieces relies on.
#include "http/RequestParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Small limits, so that short inputs reach every refusal.
http::HttpLimits fuzzLimits() {
    http::HttpLimits l;
    l.requestLine = 64;
    l.headerBytes = 256;
    l.headerCount = 8;
    l.body = 64;
    return l;
}

bool same(const http::ParsedHead& a, const http::ParsedHead& b) {
    const http::Request& x = a.request;
    const http::Request& y = b.request;
    return a.kind == b.kind && a.status == b.status && a.headLength == b.headLength && a.bodyLength == b.bodyLength &&
           a.expectsContinue == b.expectsContinue && x.method == y.method && x.target == y.target && x.path == y.path &&
           x.params == y.params && x.headers == y.headers && x.version == y.version && x.keepAlive == y.keepAlive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const http::HttpLimits limits = fuzzLimits();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const http::ParsedHead whole = parseHead(input, limits);
    using Kind = http::ParsedHead::Kind;
    if (whole.kind == Kind::Complete && (whole.headLength == 0 || whole.headLength > size)) __builtin_trap();
    if (whole.kind == Kind::Refused && (whole.status < 400 || whole.status > 599)) __builtin_trap();
    for (std::size_t n = 0; n < size; ++n) {
        const http::ParsedHead part = parseHead(input.substr(0, n), limits);
        if (part.kind != Kind::Incomplete && !same(part, whole)) __builtin_trap();
    }
    // The server's own limits on the same bytes must not crash either.
    parseHead(input, http::HttpLimits{});
    return 0;
}
