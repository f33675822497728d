#include "http/HttpServer.h"

#include "http/RequestParser.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a refused connection is read on after the reply, so that its
// unread request bytes do not turn the close into a reset that could cost
// the client the reply. A connection that ends after its last reply is
// read on until the client closes (or the write timeout passes), however
// much it had sent ahead: every reply it was given must reach it.
constexpr auto kLinger = 1000ms;
constexpr std::size_t kLingerBytes = 256 * 1024;
// Connections refused for want of room that may linger beside the others.
constexpr std::size_t kRefusing = 64;
// A head coming slower than this many bytes a second may be cut to make
// room at the cap.
constexpr double kTricklingRate = 1024;
// How long a new connection is given to start its first request before it
// counts as idle among the others when the server is full.
constexpr auto kFreshConnection = std::chrono::milliseconds(1000);
// How many first bytes of a request line are judged as they come.
constexpr std::size_t kEarlyBytes = 64;
// How often deadlines are looked at.
constexpr auto kSweep = 50ms;
// How long stop() waits for replies a deferred handler still owes.
constexpr auto kOwedReplies = 2000ms;
// How long stop() waits for the first request of a connection just made.
constexpr auto kFirstRequest = 200ms;
// How long stop() writes on the replies given by then.
constexpr auto kFinalWrites = 500ms;

constexpr const char* kStopping = "the server is stopping; try again in a moment";

const char* reason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

std::string serialize(const Response& res, bool headOnly, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    // A 304 has no body, and a Content-Length would claim the picture's.
    if (res.status != 304) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!headOnly) out += res.body;
    return out;
}

enum class Phase {
    Reading,   // a request head or body is awaited
    Busy,      // a worker answers it; the loop leaves the connection alone
    Writing,   // the rest of a reply waits for room in the socket
    Draining,  // replied and half-closed; the client's leftovers are read and dropped
    Closed,
};

enum class Sent { Done, Pending, Failed };

struct Connection {
    int fd = -1;
    std::string peer;
    bool counted = true;  // against the limits; a refused one is not
    Phase phase = Phase::Reading;
    bool watched = false;
    bool peerClosed = false;
    bool started = false;  // a byte of the current request has come
    bool lineEnded = false;  // the current request's first line has ended
    bool graceful = false;   // draining after its last reply, not a refusal
    Clock::time_point deadline;
    Clock::time_point idleSince;  // while it waits for a request with nothing read
    std::string in;
    std::size_t served = 0;
    std::size_t drained = 0;
    std::size_t scanned = 0;  // bytes of `in` already looked at for a line end
    std::size_t needed = 0;   // head and body together, once the head is read
    std::size_t bodyStart = 0;   // where the body begins in `in`, once the head is read
    Clock::time_point headRead;  // when the head was read
    std::size_t reserved = 0;  // of the bodies' budget, for the current request
    bool continued = false;   // "100 Continue" sent for the current request
    // Set by the worker, read by the loop after the hand-back.
    Request request;
    std::size_t consumed = 0;  // bytes of `in` the request took
    std::string out;
    std::size_t outAt = 0;
    bool closeAfter = false;
    Sent sent = Sent::Done;

    Sent flush() {
        while (outAt < out.size()) {
            const ssize_t n = ::send(fd, out.data() + outAt, out.size() - outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                outAt += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Sent::Pending : Sent::Failed;
            }
        }
        return Sent::Done;
    }
};

// What answers one method of a path.
struct Answerer {
    Handler handler;           // either this,
    DeferredHandler deferred;  // or this
    explicit operator bool() const { return handler || deferred; }
};

struct Route {
    Answerer get;
    HttpServer::Effect effect = HttpServer::Effect::ReadOnly;
    Answerer post;

    std::string allowed() const {
        std::string allow;
        if (get) allow = effect == HttpServer::Effect::ReadOnly ? "GET, HEAD" : "GET";
        if (post) allow += allow.empty() ? "POST" : ", POST";
        return allow;
    }
};

// Where replies come back to the loop: from the workers and from deferred
// handlers on any thread. A deferred handler may reply after the server
// has stopped (or is gone); the mailbox outlives the server for it, and a
// reply to a closed mailbox is dropped.
struct Mailbox {
    std::mutex mutex;
    std::vector<Connection*> done;
    std::size_t owed = 0;  // deferred replies not given yet
    std::condition_variable settled;
    bool open = true;
    int wakeFd = -1;

    // Under `mutex`.
    void post(Connection* c) {
        // One wake-up serves all that pile up before the loop takes them.
        if (done.empty()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
        done.push_back(c);
    }
};

}  // namespace

struct HttpServer::Impl {
    HttpLimits limits;
    std::size_t workerCount;
    std::unordered_map<std::string, Route> routes;
    std::vector<std::pair<std::string, Route>> prefixRoutes;

    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> deaf{false};  // stopListening() was called
    bool accepting = true;
    Clock::time_point acceptAgain;

    // Owned by the loop thread.
    std::unordered_map<Connection*, std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Connection>> closed;  // freed after each round of events
    std::map<std::string, std::size_t> perAddress;
    std::size_t counted = 0;
    std::size_t refusing = 0;
    std::size_t buffered = 0;  // bodies' bytes reserved by the connections

    // Loop to workers, and back.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Connection*> queue;
    bool quit = false;
    std::shared_ptr<Mailbox> mail = std::make_shared<Mailbox>();
    std::vector<std::thread> workers;
    std::string logName = "http";
    std::function<void(Response&)> errorBody;

    char listenMark = 0;
    char wakeMark = 0;

    Impl(HttpLimits l, std::size_t w) : limits(l), workerCount(w ? w : 1) {
        epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epollFd < 0 || wakeFd < 0) throw std::runtime_error("cannot set up the server's event loop");
        mail->wakeFd = wakeFd;
        if (!control(EPOLL_CTL_ADD, wakeFd, EPOLLIN, &wakeMark)) {
            ::close(wakeFd);
            ::close(epollFd);
            throw std::runtime_error("cannot set up the server's event loop");
        }
    }

    ~Impl() {
        {
            const std::lock_guard lock(mail->mutex);
            mail->open = false;
        }
        if (listenFd >= 0) ::close(listenFd);
        ::close(wakeFd);
        ::close(epollFd);
    }

    void log(const std::string& line) const { std::cerr << logName << ": " << line << std::endl; }

    // epoll_ctl; false (with errno) when it failed.
    bool control(int op, int fd, std::uint32_t events, void* ptr) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = ptr;
        return ::epoll_ctl(epollFd, op, fd, op == EPOLL_CTL_DEL ? nullptr : &ev) == 0;
    }

    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // --- the loop's side

    // Watches the connection for `events`; a connection that cannot be
    // watched (no memory for it) would never be looked at again, so it is
    // closed, and false returned.
    bool watch(Connection& c, std::uint32_t events) {
        if (control(c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, events, &c)) {
            c.watched = true;
            return true;
        }
        close(c);
        return false;
    }

    void unwatch(Connection& c) {
        // Removing fails only for a descriptor that is not watched, which
        // then needs nothing done.
        if (c.watched) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = false;
    }

    bool watchListener() { return control(EPOLL_CTL_ADD, listenFd, EPOLLIN, &listenMark); }

    // The current request's share of the bodies' budget goes back.
    void release(Connection& c) {
        buffered -= c.reserved;
        c.reserved = 0;
    }

    void close(Connection& c) {
        if (c.phase == Phase::Closed) return;
        release(c);
        unwatch(c);
        ::close(c.fd);
        c.phase = Phase::Closed;
        if (c.counted) {
            --counted;
            if (--perAddress[c.peer] == 0) perAddress.erase(c.peer);
        } else {
            --refusing;
        }
        auto it = connections.find(&c);
        closed.push_back(std::move(it->second));
        connections.erase(it);
    }

    // Half-closes after a reply and reads on; see kLinger.
    void linger(Connection& c, bool graceful = false) {
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Phase::Draining;
        c.graceful = graceful;
        c.deadline = Clock::now() + (graceful ? limits.writeTimeout : kLinger);
        watch(c, EPOLLIN | EPOLLRDHUP);
    }

    // A connection waiting for its next request with nothing of it read:
    // closing it costs its client no request.
    static bool idle(const Connection& c) { return c.counted && c.phase == Phase::Reading && c.in.empty(); }

    // A connection accepted a moment ago whose client has not had the time
    // to send its first request (its thread or its machine is busy).
    static bool fresh(const Connection& c, Clock::time_point now) {
        return c.served == 0 && now - c.idleSince < kFreshConnection;
    }

    // Makes room for a new connection at the cap: closes the one idle the
    // longest; false when none is idle. Connections too fresh to have sent
    // anything yet are taken only with `evenFresh`, after trickling heads.
    bool evictIdlest(bool evenFresh) {
        const auto now = Clock::now();
        for (int tries = 0; tries < 16; ++tries) {
            Connection* idlest = nullptr;
            for (const auto& [c, owned] : connections)
                if (idle(*c) && (evenFresh || !fresh(*c, now)) && (!idlest || c->idleSince < idlest->idleSince))
                    idlest = c;
            if (!idlest) return false;
            // Bytes of a request that came but were not read yet: not idle.
            int waiting = 0;
            if (::ioctl(idlest->fd, FIONREAD, &waiting) == 0 && waiting > 0) {
                onEvent(*idlest, EPOLLIN);
                continue;
            }
            close(*idlest);
            return true;
        }
        return false;
    }

    // Makes room at the cap when none is idle: the connection trickling its
    // head the slowest (begun over a second ago, under kTricklingRate) is
    // told 408 and closed, so that heads sent a byte at a time cannot keep
    // everyone else out for the time a head may take. False when none is.
    bool evictSlowestHead() {
        const auto now = Clock::now();
        Connection* slowest = nullptr;
        double slowestRate = 0;
        for (const auto& [c, owned] : connections) {
            if (!c->counted || c->phase != Phase::Reading || c->needed || c->in.empty()) continue;
            const double seconds = std::chrono::duration<double>(now - (c->deadline - limits.requestTimeout)).count();
            if (seconds < 1.0) continue;
            const double rate = double(c->in.size()) / seconds;
            if (rate < kTricklingRate && (!slowest || rate < slowestRate)) {
                slowest = c;
                slowestRate = rate;
            }
        }
        if (!slowest) return false;
        const Response late = refusal(408, "the request's head came too slowly while the server was full");
        slowest->out = serialize(late, false, true);
        slowest->outAt = 0;
        slowest->flush();
        close(*slowest);
        return true;
    }

    // A refusal the server makes on its own: a line of plain text saying
    // what was wrong (a client or a person reading it sees why), unless
    // setErrorBody makes a body of its own from it.
    Response refusal(int status, const std::string& why) const {
        Response res;
        res.status = status;
        res.setContent(why + "\n", "text/plain; charset=utf-8");
        if (errorBody) errorBody(res);
        return res;
    }

    // Answers `status` and closes; nothing more of the request is read.
    void refuse(Connection& c, int status, const std::string& why) {
        const Response res = refusal(status, why);
        c.out = serialize(res, false, true);
        c.outAt = 0;
        c.flush();  // a few bytes into an empty socket buffer
        linger(c);
    }

    void acceptAll() {
        // A bounded number per round, so a flood of connects cannot keep the
        // loop from the connections it has.
        for (int round = 0; round < 128; ++round) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: wait a little instead of spinning.
                    pauseAccepting();
                }
                return;
            }
            std::string peer = peerAddress(addr);
            // At the cap, an idle connection makes room: idle ones held open
            // by a few clients must not lock everyone else out.
            if (counted >= limits.connections) {
                const auto from = perAddress.find(peer);
                if ((from == perAddress.end() || from->second < limits.connectionsPerAddress) && !evictIdlest(false) &&
                    !evictSlowestHead())
                    evictIdlest(true);
            }
            auto owned = std::make_unique<Connection>();
            Connection& c = *owned;
            c.fd = fd;
            c.peer = std::move(peer);
            connections.emplace(&c, std::move(owned));
            const bool fromOne = perAddress[c.peer] >= limits.connectionsPerAddress;
            if (fromOne || counted >= limits.connections) {
                if (perAddress[c.peer] == 0) perAddress.erase(c.peer);
                c.counted = false;
                if (++refusing > kRefusing)
                    close(c);
                else
                    refuse(c, 503, fromOne ? "too many connections from this address; try again in a moment"
                                           : "the server has too many connections; try again in a moment");
                continue;
            }
            ++counted;
            ++perAddress[c.peer];
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            c.deadline = Clock::now() + limits.requestTimeout;
            c.idleSince = Clock::now();
            c.started = true;  // the first request's time runs from the connect
            watch(c, EPOLLIN | EPOLLRDHUP);
        }
    }

    // Stops taking connections for a moment; sweep() starts again.
    void pauseAccepting() {
        // Removing fails only when it is not watched: nothing to undo then.
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
        accepting = false;
        acceptAgain = Clock::now() + 100ms;
    }

    static std::string peerAddress(const sockaddr_storage& addr) {
        char text[INET6_ADDRSTRLEN] = "";
        if (addr.ss_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
        else if (addr.ss_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
        return text;
    }

    // Reads what the socket holds; the most ever buffered is a little over
    // the largest request the limits let through.
    void readInput(Connection& c) {
        const std::size_t most = limits.requestLine + limits.headerBytes + limits.body + 4096;
        char buf[16 * 1024];
        while (c.in.size() < most) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                if (!c.started) {
                    c.started = true;
                    c.deadline = Clock::now() + limits.requestTimeout;
                }
                c.in.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.peerClosed = true;
                return;
            }
        }
    }

    // Looks at the buffered input: hands a whole request to a worker,
    // refuses a bad one, or waits for more.
    void process(Connection& c) {
        // Parsed again only when a line has ended, the body may be whole or
        // the buffer is past every limit: a client sending a byte at a time
        // must not make the loop read its head over and over.
        const bool newLine = c.in.find('\n', c.scanned) != std::string::npos;
        // A request line longer than allowed is refused as soon as that
        // much has come without its end.
        const bool longLine = !c.lineEnded && c.in.size() > limits.requestLine;
        // The first bytes of a line are looked at as they come, so that what
        // is no HTTP (a TLS hello) is refused at once, not after the time out.
        const bool early = !c.lineEnded && c.scanned < kEarlyBytes;
        c.lineEnded = c.lineEnded || newLine;
        const bool worth = newLine || longLine || early || (c.needed && c.in.size() >= c.needed) ||
                           c.in.size() > limits.requestLine + limits.headerBytes;
        c.scanned = c.in.size();
        if (!worth) {
            if (c.peerClosed) close(c);
            return;
        }
        ParsedHead head = parseHead(c.in, limits);
        if (head.kind == ParsedHead::Kind::Refused) return refuse(c, head.status, head.why);
        if (head.kind == ParsedHead::Kind::Complete && !c.needed) {
            c.needed = head.headLength + head.bodyLength;
            c.bodyStart = head.headLength;
            c.headRead = Clock::now();
            if (head.bodyLength > 0) {
                // Bodies wait in memory: all of them together stay within
                // their budget, each in one buffer of its own size.
                if (buffered + head.bodyLength > limits.bufferedBodies)
                    return refuse(c, 503, "the server is receiving too much at once; try again in a moment");
                buffered += head.bodyLength;
                c.reserved = head.bodyLength;
                c.in.reserve(c.needed);
            }
        }
        if (head.kind == ParsedHead::Kind::Incomplete || c.in.size() < head.headLength + head.bodyLength) {
            if (c.peerClosed) return close(c);
            // The client holds its body back until told to send it.
            if (head.kind == ParsedHead::Kind::Complete && head.expectsContinue && !c.continued) {
                c.continued = true;
                static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const ssize_t n = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            return;
        }
        c.scanned = 0;
        c.needed = 0;
        c.bodyStart = 0;
        c.continued = false;
        c.lineEnded = false;
        c.request = std::move(head.request);
        const std::size_t whole = head.headLength + head.bodyLength;
        if (c.in.size() == whole) {
            // The body keeps the buffer it came in: no copy of it is made.
            c.request.body = std::move(c.in);
            c.request.body.erase(0, head.headLength);
            c.in = std::string();
            c.consumed = 0;
        } else {
            c.request.body = c.in.substr(head.headLength, head.bodyLength);
            c.consumed = whole;
        }
        {
            std::lock_guard lock(mutex);
            if (queue.size() < limits.queuedRequests) {
                c.phase = Phase::Busy;
                unwatch(c);
                queue.push_back(&c);
                wake.notify_one();
                return;
            }
        }
        refuse(c, 503, "the server is busy; try again in a moment");
    }

    void onEvent(Connection& c, std::uint32_t events) {
        switch (c.phase) {
        case Phase::Reading:
            readInput(c);
            process(c);
            break;
        case Phase::Writing:
            if (events & (EPOLLERR | EPOLLHUP)) return close(c);
            switch (c.flush()) {
            case Sent::Done: replied(c); break;
            case Sent::Failed: close(c); break;
            case Sent::Pending: break;
            }
            break;
        case Phase::Draining: {
            char buf[16 * 1024];
            for (;;) {
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n > 0 && ((c.drained += static_cast<std::size_t>(n)) < kLingerBytes || c.graceful)) continue;
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
                return close(c);
            }
            break;
        }
        case Phase::Busy:
        case Phase::Closed:
            break;
        }
    }

    // A reply went out whole: close, or wait for the next request (which
    // may be buffered already).
    void replied(Connection& c) {
        if (c.closeAfter) return linger(c, true);
        c.phase = Phase::Reading;
        c.started = !c.in.empty();
        c.idleSince = Clock::now();
        c.deadline = Clock::now() + (c.started ? limits.requestTimeout : limits.keepAliveTimeout);
        if (!watch(c, EPOLLIN | EPOLLRDHUP)) return;
        if (c.started || c.peerClosed) process(c);
    }

    void takeFinished() {
        std::vector<Connection*> finished;
        {
            std::lock_guard lock(mail->mutex);
            finished.swap(mail->done);
        }
        for (Connection* c : finished) {
            c->in.erase(0, c->consumed);
            c->request = Request{};
            release(*c);
            ++c->served;
            // A deferred reply has not been tried yet (a worker's has).
            if (c->sent == Sent::Pending) c->sent = c->flush();
            switch (c->sent) {
            case Sent::Done: replied(*c); break;
            case Sent::Failed: close(*c); break;
            case Sent::Pending:
                c->phase = Phase::Writing;
                c->deadline = Clock::now() + limits.writeTimeout;
                watch(*c, EPOLLOUT);
                break;
            }
        }
    }

    void sweep() {
        const auto now = Clock::now();
        if (!accepting && now >= acceptAgain) {
            if (watchListener())
                accepting = true;
            else
                acceptAgain = now + 100ms;
        }
        // Near the cap, idle connections get less time, so that room is
        // there before new clients need it.
        const bool crowded = counted * 4 >= limits.connections * 3;
        std::vector<Connection*> late;
        for (const auto& [c, owned] : connections)
            if ((c->phase != Phase::Busy && now >= c->deadline && !bodyKeepsUp(*c, now)) ||
                (crowded && idle(*c) && now >= c->idleSince + limits.crowdedIdleTimeout))
                late.push_back(c);
        for (Connection* c : late) {
            // A request begun but not finished in time is told so; an idle
            // connection is just closed.
            if (c->phase == Phase::Reading && !c->in.empty())
                refuse(*c, 408, c->needed ? "the request's body came too slowly" : "the request's head did not come in time");
            else
                close(*c);
        }
    }

    // Whether a body still being read comes fast enough to be given more
    // time than the request's own.
    bool bodyKeepsUp(const Connection& c, Clock::time_point now) const {
        if (c.phase != Phase::Reading || !c.needed || !limits.bodyMinRate) return false;
        const auto paced = std::chrono::duration_cast<std::chrono::milliseconds>(now - c.headRead - limits.bodyGrace);
        const std::size_t got = c.in.size() - std::min(c.in.size(), c.bodyStart);
        return paced.count() <= 0 ||
               got >= limits.bodyMinRate * static_cast<std::size_t>(paced.count()) / 1000;
    }

    void loop() {
        if (!watchListener()) {
            // Tried again by the sweep.
            accepting = false;
            acceptAgain = Clock::now() + 100ms;
        }
        for (std::size_t i = 0; i < workerCount; ++i) workers.emplace_back([this] { work(); });

        std::vector<epoll_event> events(256);
        auto lastSweep = Clock::now();
        while (!stopping) {
            const int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()),
                                       static_cast<int>(kSweep.count()));
            for (int i = 0; i < n; ++i) {
                void* ptr = events[static_cast<std::size_t>(i)].data.ptr;
                if (ptr == &listenMark) {
                    acceptAll();
                } else if (ptr == &wakeMark) {
                    std::uint64_t count;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &count, sizeof count);
                } else {
                    auto* c = static_cast<Connection*>(ptr);
                    if (c->phase != Phase::Closed) onEvent(*c, events[static_cast<std::size_t>(i)].events);
                }
            }
            takeFinished();
            if (deaf && listenFd >= 0) closeListener();
            if (Clock::now() - lastSweep >= kSweep) {
                sweep();
                lastSweep = Clock::now();
            }
            closed.clear();
        }
        shutDown();
    }

    // Stops listening, closes every connection at once and lets the workers
    // finish the requests they hold (their counts are kept); queued ones
    // are dropped unanswered. Replies a deferred handler still owes are
    // waited for kOwedReplies at most, then dropped with their connections.
    void closeListener() {
        if (listenFd < 0) return;
        // Connections the system completed and the loop has not taken yet
        // would be reset with the listener: taken first, and served (or
        // told 503) like the others.
        for (std::size_t before = connections.size() + 1; before != connections.size();) {
            before = connections.size();
            acceptAll();
        }
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
        ::close(listenFd);
        listenFd = -1;
        accepting = true;  // so that the sweep does not watch it again
    }

    void waitForFirstRequests(const std::vector<Connection*>& open) {
        std::vector<pollfd> fresh;
        for (Connection* c : open)
            if (c->phase == Phase::Reading && c->served == 0 && c->in.empty()) fresh.push_back({c->fd, POLLIN, 0});
        const auto until = Clock::now() + kFirstRequest;
        std::size_t waiting = fresh.size();
        while (waiting > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0 || ::poll(fresh.data(), fresh.size(), static_cast<int>(left.count())) <= 0) break;
            for (pollfd& p : fresh)
                if (p.fd >= 0 && p.revents) {
                    p.fd = -1;  // no longer looked at
                    --waiting;
                }
        }
    }

    void shutDown() {
        std::vector<Connection*> given;
        closeListener();
        std::deque<Connection*> queued;
        {
            std::lock_guard lock(mutex);
            queued.swap(queue);
            quit = true;
        }
        // Read whole and never begun: told to come again, not dropped.
        for (Connection* c : queued) {
            const Response busy = refusal(503, kStopping);
            c->out = serialize(busy, c->request.method == "HEAD", true);
            c->outAt = 0;
            c->sent = Sent::Pending;
        }
        wake.notify_all();
        // A reply being written is finished with the others below, not cut.
        std::vector<Connection*> open, writing;
        for (const auto& [c, owned] : connections)
            if (c->phase == Phase::Writing)
                writing.push_back(c);
            else if (c->phase != Phase::Busy)
                open.push_back(c);
        // A client that connected just before the listener closed sends its
        // first request a moment later: waited for, so that it is told 503
        // instead of finding its connection closed.
        waitForFirstRequests(open);
        for (Connection* c : open) {
            if (c->phase == Phase::Reading) readInput(*c);
            if (c->phase != Phase::Reading || c->in.empty()) {
                close(*c);
                continue;
            }
            // A request sent (or begun) and not yet taken is told to come
            // again, not dropped.
            const Response busy = refusal(503, kStopping);
            c->out = serialize(busy, c->in.rfind("HEAD ", 0) == 0, true);
            c->outAt = 0;
            c->sent = Sent::Pending;
            writing.push_back(c);
        }
        for (auto& w : workers) w.join();
        workers.clear();
        {
            // Their connections are still there for the replies owed.
            std::unique_lock lock(mail->mutex);
            if (!mail->settled.wait_for(lock, kOwedReplies, [this] { return mail->owed == 0; }))
                log("stopped without " + std::to_string(mail->owed) + " replies still owed");
            mail->open = false;
            given.swap(mail->done);
        }
        given.insert(given.end(), queued.begin(), queued.end());
        given.insert(given.end(), writing.begin(), writing.end());
        // Replies given by now go out before their connections close.
        const auto until = Clock::now() + kFinalWrites;
        for (Connection* c : given) {
            if (c->sent != Sent::Pending) continue;
            while ((c->sent = c->flush()) == Sent::Pending) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                pollfd p{c->fd, POLLOUT, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            }
        }
        while (!connections.empty()) close(*connections.begin()->first);
        closed.clear();
    }

    // --- the workers' side

    void work() {
        for (;;) {
            Connection* c;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quit || !queue.empty(); });
                if (queue.empty()) return;
                c = queue.front();
                queue.pop_front();
            }
            if (answer(*c)) handBack(*c);
        }
    }

    // Gives a connection with its reply back to the loop.
    void handBack(Connection& c) {
        std::lock_guard lock(mail->mutex);
        mail->post(&c);
    }

    // Answers the request, or hands it to a deferred handler; true when the
    // reply is ready.
    bool answer(Connection& c) {
        const Request& req = c.request;
        Response res;
        auto route = routes.find(req.path);
        const Route* under = nullptr;
        if (route == routes.end())
            for (const auto& [prefix, r] : prefixRoutes)
                if (req.path.size() > prefix.size() && req.path.compare(0, prefix.size(), prefix) == 0) under = &r;
        const bool head = req.method == "HEAD";
        c.closeAfter = !req.keepAlive || c.served + 1 >= limits.requestsPerConnection || stopping;
        const Answerer* answerer = nullptr;
        const Route* found = route != routes.end() ? &route->second : under;
        if (found) {
            const Route& r = *found;
            if (req.method == "GET" || (head && r.effect == Effect::ReadOnly))
                answerer = &r.get;
            else if (req.method == "POST")
                answerer = &r.post;
        }
        if (!found) {
            res.status = 404;
            if (errorBody) errorBody(res);
        } else if (!answerer || !*answerer) {
            res.status = 405;
            if (errorBody) errorBody(res);
            res.setHeader("Allow", found->allowed());
        } else if (answerer->deferred) {
            return defer(c, answerer->deferred, head);
        } else {
            try {
                answerer->handler(req, res);
            } catch (const std::exception& e) {
                failed(req, res, e.what());
            } catch (...) {
                failed(req, res, "unknown error");
            }
        }
        c.out = serialize(res, head, c.closeAfter);
        c.outAt = 0;
        c.sent = c.flush();
        return true;
    }

    // The reply comes later, from any thread; the loop writes it.
    bool defer(Connection& c, const DeferredHandler& handler, bool head) {
        {
            std::lock_guard lock(mail->mutex);
            ++mail->owed;
        }
        auto given = std::make_shared<std::atomic<bool>>(false);
        Reply reply = [mail = mail, conn = &c, head, given](Response res) {
            if (given->exchange(true)) return;
            const std::lock_guard lock(mail->mutex);
            // A reply after stop() finds its connection gone.
            if (!mail->open) return;
            conn->out = serialize(res, head, conn->closeAfter);
            conn->outAt = 0;
            conn->sent = Sent::Pending;
            mail->post(conn);
            if (--mail->owed == 0) mail->settled.notify_all();
        };
        try {
            handler(c.request, reply);
        } catch (const std::exception& e) {
            if (!given->load()) reply(failedReply(c.request, e.what()));
        } catch (...) {
            if (!given->load()) reply(failedReply(c.request, "unknown error"));
        }
        return false;
    }

    Response failedReply(const Request& req, const char* why) const {
        Response res;
        failed(req, res, why);
        return res;
    }

    // A failing handler (a database error) answers 500 without telling the
    // client why.
    void failed(const Request& req, Response& res, const char* why) const {
        log(req.path + ": " + why);
        res = Response{};
        res.status = 500;
        if (errorBody) errorBody(res);
    }
};

HttpServer::HttpServer(HttpLimits limits, std::size_t workers) : d_(std::make_unique<Impl>(limits, workers)) {}

HttpServer::~HttpServer() = default;

void HttpServer::setLogName(std::string name) { d_->logName = std::move(name); }

void HttpServer::setErrorBody(std::function<void(Response&)> fill) { d_->errorBody = std::move(fill); }

void HttpServer::route(std::string path, Handler handler, Effect effect) {
    Route& r = d_->routes[std::move(path)];
    r.get = Answerer{std::move(handler), {}};
    r.effect = effect;
}

void HttpServer::routeDeferred(std::string path, DeferredHandler handler, Effect effect) {
    Route& r = d_->routes[std::move(path)];
    r.get = Answerer{{}, std::move(handler)};
    r.effect = effect;
}

void HttpServer::routeUnder(std::string prefix, Handler handler) {
    Route r;
    r.get = Answerer{std::move(handler), {}};
    d_->prefixRoutes.emplace_back(std::move(prefix), std::move(r));
}

void HttpServer::routePost(std::string path, Handler handler) {
    d_->routes[std::move(path)].post = Answerer{std::move(handler), {}};
}

void HttpServer::routePostDeferred(std::string path, DeferredHandler handler) {
    d_->routes[std::move(path)].post = Answerer{{}, std::move(handler)};
}

int HttpServer::bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    const int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                                      : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    if (d_->listenFd >= 0) ::close(d_->listenFd);
    d_->listenFd = fd;
    return boundPort;
}

void HttpServer::run() {
    if (d_->listenFd < 0) return;
    d_->loop();
}

void HttpServer::stopListening() {
    d_->deaf = true;
    d_->signal();
}

void HttpServer::stop() {
    d_->stopping = true;
    d_->signal();
}

}  // namespace http
