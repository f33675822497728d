// The site server's HTTP layer on loopback, driven by raw socket clients that
// ask for the online count (a read: no disk write in the way).
//   keepalive_one_rps            replies a second on one keep-alive connection
//   keepalive_32_rps             replies a second of 32 keep-alive clients together
//   keepalive_32_p99_ms          their 99th percentile latency
//   keepalive_32_failures        their requests not answered within 2 s
//   slow_beside_normal_p99_ms    the same 32 clients while 31 others send
//                                their request heads a byte every 500 ms
//   slow_beside_normal_rps       replies a second of the 32 meanwhile
//   slow_beside_normal_failures  requests of the 32 not answered within 2 s
#include "SiteServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kRequest = "GET /zxzt/zx.txt HTTP/1.1\r\nHost: bench\r\n\r\n";

int connectTo(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

enum class Reply { Failed, Answered, AnsweredAndClosing };

// One whole reply read within `limit`.
Reply readReply(int sock, Clock::time_point limit) {
    std::string reply;
    char buf[4096];
    while (Clock::now() < limit) {
        pollfd p{sock, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
        if (n <= 0) return Reply::Failed;
        reply.append(buf, static_cast<size_t>(n));
        const size_t end = reply.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        const size_t at = reply.find("Content-Length: ");
        const size_t length = at < end ? std::strtoul(reply.c_str() + at + 16, nullptr, 10) : 0;
        if (reply.size() < end + 4 + length) continue;
        if (reply.rfind("HTTP/1.1 200", 0) != 0) return Reply::Failed;
        // The server ends a connection after so many requests.
        return reply.find("Connection: close") < end ? Reply::AnsweredAndClosing : Reply::Answered;
    }
    return Reply::Failed;
}

struct Run {
    std::vector<double> latenciesMs;
    long long failures = 0;
    double seconds = 0;
};

// `clients` keep-alive clients ask one request after another for `length`.
Run keepAlive(int port, int clients, std::chrono::milliseconds length) {
    Run run;
    std::mutex mutex;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto until = start + length;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            long long failed = 0;
            int sock = -1;
            while (Clock::now() < until) {
                if (sock < 0) sock = connectTo(port);
                const auto sent = Clock::now();
                const Reply reply = sock >= 0 && ::send(sock, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == ssize_t(kRequest.size())
                                        ? readReply(sock, sent + 2s)
                                        : Reply::Failed;
                if (reply != Reply::Failed) mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (reply == Reply::Failed) ++failed;
                if (reply != Reply::Answered) {
                    if (sock >= 0) ::close(sock);
                    sock = -1;
                }
            }
            if (sock >= 0) ::close(sock);
            std::lock_guard lock(mutex);
            run.latenciesMs.insert(run.latenciesMs.end(), mine.begin(), mine.end());
            run.failures += failed;
        });
    }
    for (auto& t : threads) t.join();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

double p99(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

double rate(const Run& run) { return run.seconds > 0 ? double(run.latenciesMs.size()) / run.seconds : 0; }

// Clients that send their request heads a byte at a time until `stop`, and
// connect again whenever the server closes on them.
class Tricklers {
public:
    Tricklers(int port, int count) : port_(port), count_(count) {
        thread_ = std::thread([this] { loop(); });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }

private:
    void loop() {
        std::vector<int> socks(static_cast<size_t>(count_), -1);
        std::vector<size_t> sent(socks.size(), 0);
        while (!stop_) {
            for (size_t i = 0; i < socks.size(); ++i) {
                if (socks[i] < 0) {
                    socks[i] = connectTo(port_);
                    sent[i] = 0;
                }
                char b = kRequest[sent[i] % (kRequest.size() - 2)];
                if (socks[i] < 0 || ::send(socks[i], &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    if (socks[i] >= 0) ::close(socks[i]);
                    socks[i] = -1;
                    continue;
                }
                ++sent[i];
                char buf[512];
                const ssize_t n = ::recv(socks[i], buf, sizeof buf, MSG_DONTWAIT);
                // An answer (a refusal) or a close: start over.
                if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(socks[i]);
                    socks[i] = -1;
                }
            }
            for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(50ms);
        }
        for (int s : socks)
            if (s >= 0) ::close(s);
    }

    int port_;
    int count_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    const auto dir = std::filesystem::temp_directory_path() / ("mugsmith-bench-site-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    {
        site::SiteOptions options;
        options.dataDir = dir;
        site::SiteServer server(options);
        const int port = server.start();
        if (port <= 0) {
            std::fprintf(stderr, "the site server did not start\n");
            status = 1;
        } else {
            keepAlive(port, 4, 300ms);  // warm up
            const Run one = keepAlive(port, 1, 2000ms);
            std::printf("keepalive_one_rps: %.0f\n", rate(one));
            const Run many = keepAlive(port, 32, 2000ms);
            std::printf("keepalive_32_rps: %.0f\n", rate(many));
            std::printf("keepalive_32_p99_ms: %.2f\n", p99(many.latenciesMs));
            std::printf("keepalive_32_failures: %lld\n", many.failures);
            Run beside;
            {
                Tricklers slow(port, 31);
                std::this_thread::sleep_for(1000ms);
                beside = keepAlive(port, 32, 3000ms);
            }
            std::printf("slow_beside_normal_p99_ms: %.2f\n", p99(beside.latenciesMs));
            std::printf("slow_beside_normal_rps: %.0f\n", rate(beside));
            std::printf("slow_beside_normal_failures: %lld\n", beside.failures);
            server.stop();
        }
    }
    std::filesystem::remove_all(dir);
    return status;
}
