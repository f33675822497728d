#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace site {

// An httplib server whose connections read at most a fixed number of bytes
// per request. The library limits single header lines but not their number,
// so a client could otherwise stream headers into memory until the read
// time-out; here the request is cut off and answered 400 instead.
class BoundedServer : public httplib::Server {
public:
    struct Limits {
        std::size_t requestBytes = 16 * 1024;  // request line, headers and body together
        std::size_t keepAliveRequests = 100;
        std::chrono::milliseconds keepAliveTimeout{2000};
        std::chrono::milliseconds readTimeout{5000};
        std::chrono::milliseconds writeTimeout{5000};
    };

    explicit BoundedServer(Limits limits) : limits_(limits) {
        // Only for the Keep-Alive header the library writes.
        set_keep_alive_max_count(limits.keepAliveRequests);
        set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.keepAliveTimeout).count());
    }

    // Widens the bound socket's queue of not yet accepted connections. The
    // library listens with a backlog of 5, which drops new connections when
    // a burst of clients arrives while the workers are busy; those clients
    // then wait out a SYN retry and may give up. False when not bound.
    bool widenBacklog(int backlog);

private:
    bool process_and_close_socket(socket_t sock) override;

    Limits limits_;
};

}  // namespace site
