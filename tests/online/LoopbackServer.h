#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 for the client tests: it serves one
// connection at a time, records each request and answers with raw bytes the
// test chooses, so broken and odd replies can be sent too.
class LoopbackServer {
public:
    struct Request {
        std::string requestLine;  // "GET /a?x=1 HTTP/1.1"
        std::string head;         // header lines as received, "\r\n"-separated
        std::string body;
        // The value of the first header of that name (any case), or "".
        std::string header(const std::string& name) const;
        int headerCount(const std::string& name) const;
    };
    struct Reply {
        std::string bytes;     // sent as they are, then the connection closes
        bool hold = false;     // send nothing and keep the connection until the client leaves
    };
    using Responder = std::function<Reply(const Request&)>;

    explicit LoopbackServer(Responder responder);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "") const;
    std::vector<Request> requests() const;

    // A complete response with Content-Length and Connection: close.
    static std::string response(const std::string& statusLine, const std::string& headers, const std::string& body);

private:
    void run();
    void serve(int fd);

    Responder responder_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that refuses connections while the object lives (bound,
// never listening).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};
