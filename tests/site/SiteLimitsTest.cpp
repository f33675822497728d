// What the site server allows its clients: slow ones are cut off and cost the
// others nothing, connections are capped per address and in all, a full
// queue answers 503, and stop() closes on everyone at once.
#include "SiteClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

using namespace sitetest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

struct Site {
    testutil::SandboxDir sandbox;
    std::unique_ptr<site::SiteServer> server;
    int port = 0;

    explicit Site(const std::function<void(site::SiteOptions&)>& adjust = {}) { start(adjust); }

    void start(const std::function<void(site::SiteOptions&)>& adjust = {}) {
        site::SiteOptions options;
        options.dataDir = sandbox.mkdir("data");
        options.today = [] { return std::string("2026-12-15"); };
        if (adjust) adjust(options);
        server = std::make_unique<site::SiteServer>(options);
        port = server->start();
    }
};

// Clients that send a request head a byte every 100 ms and note when the
// server answers or closes on them.
class Tricklers {
public:
    Tricklers(int port, int count) {
        for (int i = 0; i < count; ++i) socks_.push_back(connectTo(port));
        thread_ = std::thread([this] { run(); });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
        for (int s : socks_)
            if (s >= 0) ::close(s);
    }
    int connected() const { return int(std::count_if(socks_.begin(), socks_.end(), [](int s) { return s >= 0; })); }
    // How many the server has answered or closed on so far.
    int cutOff() const { return cut_; }
    std::vector<int> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    void run() {
        const std::string head = "GET /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(1000, 'a');
        std::vector<bool> done(socks_.size(), false);
        for (size_t at = 0; !stop_; at = (at + 1) % head.size()) {
            for (size_t i = 0; i < socks_.size(); ++i) {
                if (done[i] || socks_[i] < 0) continue;
                ::send(socks_[i], &head[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                char buf[512];
                const ssize_t n = ::recv(socks_[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    done[i] = true;
                    ++cut_;
                    std::lock_guard lock(mutex_);
                    statuses_.push_back(n > 0 ? statusOf(std::string(buf, static_cast<size_t>(n))) : 0);
                }
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    std::vector<int> socks_;
    std::atomic<bool> stop_{false};
    std::atomic<int> cut_{0};
    std::mutex mutex_;
    std::vector<int> statuses_;
    std::thread thread_;
};

TEST(SiteLimits, SlowClientsAreCutOffAndHoldUpNoOne) {
    Site site([](site::SiteOptions& o) { o.limits.requestTimeout = 1000ms; });
    ASSERT_GT(site.port, 0);
    Tricklers slow(site.port, 40);
    ASSERT_EQ(slow.connected(), 40);

    // Meanwhile four clients, two of them kept alive, are answered: each of
    // their requests, none failing.
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> normal;
    for (int c = 0; c < 4; ++c) {
        normal.emplace_back([&, c] {
            auto http = client(site.port);
            http->set_keep_alive(c % 2 == 0);
            for (int i = 0; i < 20; ++i) get(*http, "/zxzt/zx.txt") == "0" ? ++answered : ++failed;
        });
    }
    for (auto& t : normal) t.join();
    EXPECT_EQ(answered, 80);
    EXPECT_EQ(failed, 0);

    // A head still coming after the request time-out is answered 408 and
    // closed, though its client kept sending.
    const auto until = Clock::now() + 5s;
    while (slow.cutOff() < 40 && Clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(slow.cutOff(), 40);
    for (int status : slow.statuses()) EXPECT_EQ(status, 408);
}

TEST(SiteLimits, ConnectionsAreCappedPerAddressAndInAll) {
    Site site([](site::SiteOptions& o) {
        o.limits.connections = 3;
        o.limits.connectionsPerAddress = 2;
    });
    ASSERT_GT(site.port, 0);
    const std::string request = "GET /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    // Whether a new connection from `source` is served (else: refused 503).
    const auto served = [&](const char* source, int* keep = nullptr) {
        const int sock = connectTo(site.port, source);
        ::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply;
        const auto until = Clock::now() + 3s;
        char buf[512];
        while (!complete(reply) && Clock::now() < until) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
        if (keep) *keep = sock;
        else ::close(sock);
        return statusOf(reply);
    };
    // Connections with a request under way hold their places.
    const auto holding = [&](const char* source) {
        const int sock = connectTo(site.port, source);
        const std::string part = "GET /zxzt/zx.txt HTTP/1.1\r\n";
        ::send(sock, part.data(), part.size(), MSG_NOSIGNAL);
        return sock;
    };
    const int a = holding("127.0.0.1");
    const int b = holding("127.0.0.1");
    EXPECT_EQ(served("127.0.0.1"), 503);  // two from this address already
    const int c = holding("127.0.0.2");
    EXPECT_EQ(served("127.0.0.3"), 503);  // three in all, none of them idle
    // A place the server frees is taken by the next client once the server
    // has seen it free (the close, or the reply's end, reaches it a moment
    // after the client).
    const auto servedSoon = [&](const char* source) {
        int status = 0;
        for (const auto until = Clock::now() + 3s; status != 200 && Clock::now() < until;
             std::this_thread::sleep_for(20ms))
            status = served(source);
        return status;
    };
    // A closed connection frees its place.
    ::close(a);
    EXPECT_EQ(servedSoon("127.0.0.1"), 200);
    // So does one idle between two requests, when a new client needs it.
    int idle = -1;
    EXPECT_EQ(served("127.0.0.4", &idle), 200);
    EXPECT_EQ(servedSoon("127.0.0.3"), 200);
    ::close(idle);
    ::close(b);
    ::close(c);
}

TEST(SiteLimits, FullQueueAnswers503) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    Site site([&](site::SiteOptions& o) {
        o.threads = 1;
        o.limits.queuedRequests = 1;
        // A route that holds the only worker until the test lets it go.
        o.extraRoutes.emplace_back("/hold", [&](const site::Request&, site::Response& res) {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            res.setContent("held", "text/plain");
        });
        o.extraRoutes.emplace_back("/fixed", site::fixedText("fixed"));
    });
    ASSERT_GT(site.port, 0);
    EXPECT_EQ(get(*client(site.port), "/fixed"), "fixed");

    const std::string hold = "GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto first = std::async(std::launch::async, [&] { return rawRequest(site.port, hold); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return entered; }));
    }
    // One more waits in the queue, the next finds it full.
    auto second = std::async(std::launch::async, [&] { return rawRequest(site.port, hold); });
    std::this_thread::sleep_for(100ms);
    auto third = std::async(std::launch::async, [&] { return rawRequest(site.port, hold); });
    const auto answeredBeforeRelease = third.wait_for(3s);
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(statusOf(first.get()), 200);
    // Which of the two found the queue full depends on when the server read
    // them; one did, and was answered without waiting for the worker.
    const int s2 = statusOf(second.get());
    const int s3 = statusOf(third.get());
    EXPECT_EQ(std::min(s2, s3), 200);
    EXPECT_EQ(std::max(s2, s3), 503);
    if (s3 == 503) {
        EXPECT_EQ(answeredBeforeRelease, std::future_status::ready);
    }
}

TEST(SiteLimits, StopClosesEveryConnectionAtOnceAndKeepsTheCounts) {
    Site site;
    ASSERT_GT(site.port, 0);
    auto http = client(site.port);
    http->set_keep_alive(true);
    for (int i = 0; i < 3; ++i) get(*http, "/count1/count.asp?id=s&sx=1&ys=43");
    get(*http, "/zxzt/zx.php?zx=yes");

    Tricklers slow(site.port, 5);
    KeepAliveConnection idle(site.port);
    ASSERT_TRUE(idle.send("GET /zxzt/zx.txt HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(statusOf(idle.next()), 200);
    std::this_thread::sleep_for(300ms);

    const auto began = Clock::now();
    site.server->stop();
    EXPECT_LT(Clock::now() - began, 2s);
    EXPECT_EQ(idle.next(), "");  // closed, not answered
    const auto until = Clock::now() + 2s;
    while (slow.cutOff() < 5 && Clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(slow.cutOff(), 5);

    http.reset();
    site.server.reset();
    site.start();
    ASSERT_GT(site.port, 0);
    http = client(site.port);
    EXPECT_EQ(counterPage(*http, "s"), counterText(3, 3));
    EXPECT_EQ(get(*http, "/zxzt/zx.txt"), "1");
}

}  // namespace
