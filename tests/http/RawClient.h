#pragma once

// A client that speaks raw HTTP over a loopback socket, so that tests can
// send what no well-behaved client would and see every byte of the answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rawhttp {

// Whether `reply` holds a whole response: its head and Content-Length bytes.
inline bool complete(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const size_t at = reply.find("Content-Length: ");
    const size_t length = at < end ? std::strtoul(reply.c_str() + at + 16, nullptr, 10) : 0;
    return reply.size() >= end + 4 + length;
}

// A TCP connection to the server on loopback from `source` (any address of
// 127/8, so that tests can act as several clients); -1 when it fails.
inline int connectTo(int port, const char* source = "127.0.0.1") {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// Everything the server sends on `sock` until it closes the connection or
// `limit` passes; `closed` tells which.
inline std::string readUntilClosed(int sock, std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string got;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + limit;
    if (closed) *closed = false;
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// How many responses `text` holds: status lines, each found where the
// response before it ends (its head and the body its Content-Length gives),
// so that a body's words are never taken for a response (a reply to HEAD,
// which has no body, is not told apart).
inline int repliesIn(std::string_view text) {
    int n = 0;
    size_t at = 0;
    while (text.substr(at).rfind("HTTP/1.1 ", 0) == 0) {
        ++n;
        const size_t end = text.find("\r\n\r\n", at);
        if (end == std::string_view::npos) break;
        const std::string_view head = text.substr(at, end - at);
        const size_t length = head.find("\r\nContent-Length: ");
        at = end + 4 + (length == std::string_view::npos ? 0 : std::strtoul(head.data() + length + 18, nullptr, 10));
        if (at >= text.size()) break;
    }
    return n;
}

// Sends raw bytes to the server and returns its first response (or what came
// before it closed the connection or 5 s passed). Raw so that odd paths reach
// the server unchanged.
inline std::string rawRequest(int port, const std::string& bytes) {
    const int sock = connectTo(port);
    std::string reply;
    if (sock >= 0) {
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
    if (sock >= 0) ::close(sock);
    return reply;
}

// One kept-alive connection that sends requests and reads their replies one
// by one; replies that arrive together are kept apart.
class KeepAliveConnection {
public:
    explicit KeepAliveConnection(int port, const char* source = "127.0.0.1") : sock_(connectTo(port, source)) {}
    ~KeepAliveConnection() {
        if (sock_ >= 0) ::close(sock_);
    }
    KeepAliveConnection(const KeepAliveConnection&) = delete;
    KeepAliveConnection& operator=(const KeepAliveConnection&) = delete;

    bool send(const std::string& bytes) { return sock_ >= 0 && ::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
    // The next whole reply, or "" when none came within 5 s or the server closed.
    std::string next() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buf[4096];
        while (!complete(buffer_) && sock_ >= 0 && std::chrono::steady_clock::now() < until) {
            pollfd p{sock_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(sock_, buf, sizeof buf, 0);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<size_t>(n));
        }
        if (!complete(buffer_)) return {};
        const size_t end = buffer_.find("\r\n\r\n");
        const size_t at = buffer_.find("Content-Length: ");
        const size_t length = at < end ? std::strtoul(buffer_.c_str() + at + 16, nullptr, 10) : 0;
        std::string reply = buffer_.substr(0, end + 4 + length);
        buffer_.erase(0, end + 4 + length);
        return reply;
    }

private:
    int sock_;
    std::string buffer_;
};

// The body of a raw reply.
inline std::string bodyOf(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// The status code of a raw reply, 0 when there is none.
inline int statusOf(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
}

}  // namespace rawhttp
