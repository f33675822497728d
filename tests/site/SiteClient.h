#pragma once

#include "SiteServer.h"
#include "platform/TextCodec.h"
#include "support/TestUtils.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace sitetest {

// Whether `reply` holds a whole response: its head and Content-Length bytes.
inline bool complete(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t at = reply.find("Content-Length: ");
    const size_t length = at < end ? std::strtoul(reply.c_str() + at + 16, nullptr, 10) : 0;
    return reply.size() >= end + 4 + length;
}

// Sends raw bytes to the server and returns its first response (or what came
// before it closed the connection or 5 s passed). Raw so that odd paths reach
// the server unchanged.
inline std::string rawRequest(int port, const std::string& bytes) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buf[4096];
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
            if (complete(reply)) break;
        }
    }
    ::close(sock);
    return reply;
}

// The status code of a raw reply, 0 when there is none.
inline int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
}

inline std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(2);
    c->set_read_timeout(5);
    return c;
}

// The body of a GET, or "<status>" / "<error>" so a failed expectation shows why.
inline std::string get(httplib::Client& c, const std::string& path) {
    auto res = c.Get(path.c_str());
    if (!res) return "<error>";
    if (res->status != 200) {
        std::string shown = "<";  // built in steps: GCC 12 warns falsely on "<" + std::string
        shown += std::to_string(res->status);
        shown += '>';
        return shown;
    }
    return res->body;
}

// The counter page's reply as UTF-8.
inline std::string counterPage(httplib::Client& c, const std::string& id) {
    return textcodec::gbkToUtf8(get(c, "/count1/count.asp?id=" + id + "&sx=2&ys=6"));
}

inline std::string counterText(long long total, long long today) {
    return "累计访问：" + std::to_string(total) + "&#10今天访问：" + std::to_string(today) + "&#10";
}

}  // namespace sitetest
