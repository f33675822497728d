// Reads request heads from standard input, each as "<length>\n<bytes>", and
// prints the parser's verdict on each as one JSON line, for comparing it
// with other HTTP parsers (tests/http/h11_differential.py).
#include "http/RequestParser.h"

#include <iostream>
#include <string>

namespace {

// Bytes as a JSON string, each byte one character (U+0000 to U+00FF).
std::string quoted(const std::string& bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main() {
    std::string length;
    while (std::getline(std::cin, length)) {
        std::string input(std::stoul(length), '\0');
        std::cin.read(input.data(), static_cast<std::streamsize>(input.size()));
        const http::ParsedHead p = http::parseHead(input, http::HttpLimits{});
        using Kind = http::ParsedHead::Kind;
        std::cout << "{\"kind\": \""
                  << (p.kind == Kind::Complete ? "complete" : p.kind == Kind::Refused ? "refused" : "incomplete")
                  << "\", \"status\": " << p.status << ", \"method\": " << quoted(p.request.method)
                  << ", \"target\": " << quoted(p.request.target) << ", \"body_length\": " << p.bodyLength
                  << ", \"headers\": [";
        for (size_t i = 0; i < p.request.headers.size(); ++i)
            std::cout << (i ? ", " : "") << "[" << quoted(p.request.headers[i].first) << ", "
                      << quoted(p.request.headers[i].second) << "]";
        std::cout << "]}" << std::endl;
    }
    return 0;
}
