/*
 * Serves a connection's requests one after another through a stream that buffers input and charges
 * the bytes it hands out to a per-request budget. The connection loop refills that budget before
 * passing each request to the library, whose reads and writes then come back through the stream.
 * The loop ends when the request limit, an idle time-out, a failed or closing request or a stopped
 * server is reached, and the socket is then closed here.
 */
#include "BoundedServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace site {

namespace {

// True also when poll reports an error or hang-up, which the following recv or send then brings
// out. A signal restarts the wait with the full timeout.
bool waitFor(int sock, short events, std::chrono::milliseconds timeout) {
    pollfd p{sock, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// A socket stream with a read buffer (the library reads lines a byte at a
// time) and a byte budget per request.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int sock, const BoundedServer::Limits& limits) : sock_(sock), limits_(limits) {}

    // Must come before the first read of each request, since left_ starts at 0 and read then
    // fails. Bytes already buffered stay and are charged to the request that reads them.
    void startRequest() { left_ = limits_.requestBytes; }
    bool buffered() const { return pos_ < len_; }

    bool is_readable() const override { return buffered() || waitFor(sock_, POLLIN, limits_.readTimeout); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, limits_.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (left_ == 0) return -1;
        if (!buffered()) {
            if (!waitFor(sock_, POLLIN, limits_.readTimeout)) return -1;
            ssize_t n;
            do {
                n = ::recv(sock_, buf_, sizeof buf_, 0);
            } while (n < 0 && errno == EINTR);
            // End of stream (0) and errors go to the caller as they are; the buffer stays empty
            // because pos_ and len_ are untouched.
            if (n <= 0) return n;
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        }
        // The smallest of three bounds wins: with 4096 bytes buffered, 100 left in the budget and
        // 500 asked for, 100 are copied and the next read returns -1.
        const size_t n = std::min({size, len_ - pos_, left_});
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        left_ -= n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t done = 0;
        while (done < size) {
            if (!waitFor(sock_, POLLOUT, limits_.writeTimeout)) return -1;
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the process.
            const ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        auto* sa = reinterpret_cast<sockaddr*>(&addr);
        const int rc = remote ? ::getpeername(sock_, sa, &len) : ::getsockname(sock_, sa, &len);
        ip.clear();
        port = 0;
        if (rc != 0) return;
        char host[NI_MAXHOST];
        char serv[NI_MAXSERV];
        if (::getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }

    int sock_;
    // A reference to the server's own limits, so the stream must not outlive the server.
    const BoundedServer::Limits& limits_;
    char buf_[4096];
    size_t pos_ = 0;
    size_t len_ = 0;
    size_t left_ = 0;
};

}  // namespace

bool BoundedServer::widenBacklog(int backlog) {
    // listen() again on a listening socket only changes its backlog.
    return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, backlog) == 0;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    BoundedStream strm(sock, limits_);
    const auto listening = [this] { return svr_sock_ != INVALID_SOCKET; };
    for (size_t served = 0; served < limits_.keepAliveRequests && listening(); ++served) {
        // A pipelined request may already sit in the buffer, where poll on the socket would not
        // see it.
        if (served > 0 && !strm.buffered()) {
            // Wait for the next request in short slices so that stop() is
            // not held up by idle connections.
            const auto until = std::chrono::steady_clock::now() + limits_.keepAliveTimeout;
            bool ready = false;
            while (!ready && listening() && std::chrono::steady_clock::now() < until)
                ready = waitFor(sock, POLLIN, std::chrono::milliseconds(100));
            if (!ready) break;
        }
        strm.startRequest();
        bool closed = false;
        // With a limit of 100, this is true for served == 99, so the library learns that no
        // request follows.
        const bool last = served + 1 == limits_.keepAliveRequests;
        if (!process_request(strm, last, closed, [&strm](httplib::Request& req) {
                strm.get_remote_ip_and_port(req.remote_addr, req.remote_port);
            }))
            break;
        if (closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

}  // namespace site
