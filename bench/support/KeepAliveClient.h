/*
 * Sends one request at a time over a blocking socket and reads its whole reply before returning,
 * so the next post starts at a fresh status line. Received bytes gather in a buffer that outlives
 * the call. A failure closes the socket for good: nothing reconnects, and later posts return 0 at
 * once.
 */
#pragma once

// One keep-alive connection posting scenes to a composer service on
// loopback, for the service benchmarks.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without this, the tail of a request could wait for an acknowledgement and inflate the
        // timings.
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
    }
    ~Client() { close(); }
    // A copy would close the same descriptor twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The status of one POST /v1/compose; 0 when the connection failed.
    int post(const QByteArray& scene) {
        if (fd_ < 0) return 0;
        std::string req = "POST /v1/compose HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + std::to_string(scene.size()) + "\r\n\r\n" + scene.toStdString();
        // send may take only part of the request; MSG_NOSIGNAL makes a closed peer an error return
        // instead of a fatal SIGPIPE.
        for (size_t sent = 0; sent < req.size();) {
            const ssize_t n = ::send(fd_, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return close(), 0;
            sent += static_cast<size_t>(n);
        }
        size_t headEnd;
        while ((headEnd = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return close(), 0;
        // In "HTTP/1.1 200 OK" the code starts at index 9.
        const int status = std::atoi(buf_.c_str() + 9);
        size_t length = 0;
        std::string head = buf_.substr(0, headEnd);
        // Header names may come in any case.
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const size_t at = head.find("content-length:"); at != std::string::npos)
            length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
        // With headEnd 80 and length 500, this reads until 584 bytes are held, 4 being the blank
        // line.
        while (buf_.size() < headEnd + 4 + length)
            if (!fill()) return close(), 0;
        buf_.erase(0, headEnd + 4 + length);
        return status;
    }

private:
    int fd_ = -1;
    std::string buf_;
    // False on an error and also when the peer has closed.
    bool fill() {
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
};
