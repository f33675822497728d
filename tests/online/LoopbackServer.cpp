/*
 * Runs a small HTTP server on a background thread: run() accepts a connection, and serve() reads
 * one request, records it, asks the responder for a reply and sends the bytes. The request list is
 * shared with the test thread and guarded by the mutex, while an atomic flag ends every loop.
 * Waits are cut into 50 ms polls so that the flag is noticed soon. A request is recorded before
 * its reply goes out, so a client that has its reply will find the request in requests().
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: passing a negative char to std::tolower is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Binds to port 0 so that the kernel picks a free port, then reads the number back through
// getsockname. The caller owns the returned descriptor; on failure it throws.
int boundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits up to `ms` for the socket to become readable.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

std::string LoopbackServer::Request::header(const std::string& name) const {
    // The colon is part of the key so that "Accept" does not match an "Accept-Encoding:" line.
    const std::string key = lower(name) + ":";
    std::size_t from = 0;
    while (from < head.size()) {
        std::size_t end = head.find("\r\n", from);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(from, end - from);
        if (lower(line.substr(0, key.size())) == key) {
            const std::size_t v = line.find_first_not_of(' ', key.size());
            // A header with an empty value gives the same result as a missing one; headerCount
            // tells them apart.
            return v == std::string::npos ? std::string() : line.substr(v);
        }
        from = end + 2;
    }
    return {};
}

int LoopbackServer::Request::headerCount(const std::string& name) const {
    const std::string key = "\r\n" + lower(name) + ":";
    // The added line break lets the first header match too, while names inside values do not
    // count.
    const std::string all = "\r\n" + lower(head);
    int n = 0;
    for (std::size_t at = all.find(key); at != std::string::npos; at = all.find(key, at + 1)) ++n;
    return n;
}

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) {
    listenFd_ = boundSocket(port_);
    if (::listen(listenFd_, 16) != 0) throw std::runtime_error("listen");
    // The thread starts last because run() uses the listening socket at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    // Joining comes before closing, so the thread cannot poll a descriptor that is already closed
    // or reused.
    thread_.join();
    ::close(listenFd_);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string LoopbackServer::response(const std::string& statusLine, const std::string& headers, const std::string& body) {
    return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackServer::run() {
    while (!stop_) {
        if (!readable(listenFd_, 50)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}

void LoopbackServer::serve(int fd) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers both reading the request and holding the connection, so a stuck client
    // cannot block the server for good.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string in;
    char buf[65536];
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    // Read the head, then as much body as Content-Length announces.
    while (!stop_ && Clock::now() < deadline) {
        // The 4 is the length of the blank line's "\r\n\r\n". With the head ending at 50 and a
        // body of 3, reading stops at 57 bytes.
        if (headEnd != std::string::npos && in.size() >= headEnd + 4 + bodyLength) break;
        if (!readable(fd, 50)) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A client that leaves before its request is complete is not recorded.
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
            Request probe;
            // This head still starts with the request line, which does no harm to the lookup of
            // Content-Length.
            probe.head = in.substr(0, headEnd);
            const std::string cl = probe.header("Content-Length");
            bodyLength = cl.empty() ? 0 : std::strtoul(cl.c_str(), nullptr, 10);
        }
    }
    if (headEnd == std::string::npos) return;
    Request req;
    const std::size_t firstEol = in.find("\r\n");
    req.requestLine = in.substr(0, firstEol);
    // When both positions are equal the request had no header lines, and the head stays empty.
    req.head = firstEol < headEnd ? in.substr(firstEol + 2, headEnd - firstEol - 2) : std::string();
    req.body = in.substr(headEnd + 4, bodyLength);
    {
        // The lock ends before the responder runs, so a responder may call requests() without
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
    }
    const Reply reply = responder_(req);
    if (reply.hold) {
        while (!stop_ && Clock::now() < deadline) {
            // Input is read and dropped; a result of zero or less means that the client has left.
            if (readable(fd, 50) && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
        return;
    }
    std::size_t sent = 0;
    while (sent < reply.bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process. One send may take only part of the bytes,
        // hence the loop.
        const ssize_t n = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client went away (a capped body)
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }
