/*
 * Looks up request parameters and headers and sets response headers, treating header names as
 * equal whatever their case.
 */
#include "http/HttpMessage.h"

#include <algorithm>

namespace http {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // The lengths are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Case matters here; the first match wins, and a missing name looks the same as an empty value.
std::string Request::param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return {};
}

std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return {};
}

void Response::setContent(std::string content, std::string type) {
    body = std::move(content);
    setHeader("Content-Type", std::move(type));
}

// Replaces the first match in place, keeping its spelling.
void Response::setHeader(std::string name, std::string value) {
    for (auto& [key, v] : headers) {
        if (equalsIgnoringCase(key, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace http
