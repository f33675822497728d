#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The plain read every site request of the program uses: an HTTP/1.0 GET
// with "Cache-Control: no-cache" and "Pragma: no-cache", nothing else sent
// but the URL. Returns the whole body (possibly empty) of a 2xx response, or
// nothing when the URL is not http/https, the exchange fails or times out,
// the status is not 2xx, or the body passes `maxBytes`. Redirects (http and
// https only, up to 10) are followed; the environment's proxy settings apply.
// Blocking; safe on any thread, several at once. HttpRequest is the full
// client (methods, cookies, credentials, numbered failures) beside it, which
// only the use counter calls.
struct SimpleHttpLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 15000;
    std::size_t maxBytes = 16u * 1024u * 1024u;
};

std::optional<std::string> simpleHttpGet(const std::string& url, const SimpleHttpLimits& limits = {});
