// The site server under many clients: 32 keep-alive clients on loopback,
// each sending its next request as soon as the last is answered.
//   site_floor_*                 the same server answering a fixed text on a
//                                route of the counter's shape: the HTTP layer alone
//   site_<db>_count_*            counted requests: uses (id=1&sx=1&ys=43) and
//                                presence (zx=yes, zx=no) mixed, 2:1:1
//   site_<db>_read_*             /zxzt/zx.txt from 32 clients while another 32
//                                keep up a steady counting load of the same mix,
//                                2000 requests/s (site_<db>_read_count_*)
//   *_rps, *_p99_ms              answered requests per second, 99th percentile latency
//   site_<db>_count_over_floor   goal >= 0.5 with sqlite, >= 0.3 with postgres
//   site_<db>_read_over_floor    goal >= 0.8
// <db> is sqlite (site.sqlite in a temporary data folder) and postgres: the
// database of MUGSMITH_BENCH_DATABASE (a postgresql:// URI), or else a
// throw-away cluster made like the tests' (skipped when there is no server).
#include "SiteServer.h"
#include "site/postgres/PostgresCluster.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kClients = 32;
// The steady counting load under the reads: more than 100,000 running copies
// send at their evening peak.
constexpr double kSteadyCounts = 2000;
constexpr auto kWarmUp = 500ms;
constexpr auto kMeasured = 3s;

// One keep-alive connection speaking just enough HTTP/1.1 for the site's
// small replies; it connects again when the server closes it.
class Connection {
public:
    explicit Connection(int port) : port_(port) {}
    ~Connection() { close(); }

    // One GET; the status code, or 0 when the exchange failed.
    int get(const std::string& target) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !open()) return 0;
            const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                const int status = readResponse();
                if (status) return status;
            }
            close();  // closed by the server after its last keep-alive request: once more on a new one
        }
        return 0;
    }

private:
    bool open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        buf_.clear();
        return true;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int readResponse() {
        size_t headEnd;
        while ((headEnd = buf_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return 0;
        const std::string head = buf_.substr(0, headEnd);
        const size_t at = head.find("Content-Length: ");
        const size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
        while (buf_.size() < headEnd + 4 + length)
            if (!fill()) return 0;
        buf_.erase(0, headEnd + 4 + length);
        const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
        if (head.find("Connection: close") != std::string::npos) close();
        return status;
    }

    bool fill() {
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int port_;
    int fd_ = -1;
    std::string buf_;
};

struct Figures {
    double rps = 0;
    double p99ms = 0;
    long long failed = 0;
};

// What one client asks next.
using Target = std::string (*)(std::mt19937&);

// Clients of one kind: what they ask, and at most how many requests a second
// all of them together send (0: each sends its next as soon as it is answered).
struct Kind {
    Target target;
    double perSecond = 0;
};

std::string fixedText(std::mt19937&) { return "/count1/fixed.asp?id=1&sx=1&ys=43"; }
std::string onlineCount(std::mt19937&) { return "/zxzt/zx.txt"; }
std::string counted(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0: return "/zxzt/zx.php?zx=yes";
    case 1: return "/zxzt/zx.php?zx=no";
    default: return "/count1/count.asp?id=1&sx=1&ys=43";
    }
}

// Runs kClients clients of each kind at once; returns the figures of each
// kind over the measured time after a warm-up.
std::vector<Figures> load(int port, const std::vector<Kind>& targets) {
    const auto start = Clock::now();
    const auto from = start + kWarmUp;
    const auto until = from + kMeasured;
    std::vector<std::vector<std::vector<double>>> latencies(targets.size(), std::vector<std::vector<double>>(kClients));
    std::vector<std::atomic<long long>> failed(targets.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < targets.size(); ++k) {
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, k, c] {
                Connection conn(port);
                std::mt19937 rng(static_cast<unsigned>(k * kClients + c));
                std::vector<double>& mine = latencies[k][static_cast<size_t>(c)];
                const auto every = targets[k].perSecond > 0
                                       ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kClients / targets[k].perSecond))
                                       : Clock::duration::zero();
                // Paced clients start spread over one interval.
                auto next = start + every * c / kClients;
                for (;;) {
                    if (every > Clock::duration::zero()) {
                        std::this_thread::sleep_until(next);
                        next += every;
                    }
                    const auto t0 = Clock::now();
                    if (t0 >= until) break;
                    const int status = conn.get(targets[k].target(rng));
                    const auto t1 = Clock::now();
                    if (t0 < from || t1 > until) continue;
                    if (status == 200)
                        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    else
                        ++failed[k];
                }
            });
        }
    }
    for (auto& t : threads) t.join();

    std::vector<Figures> out;
    for (size_t k = 0; k < targets.size(); ++k) {
        std::vector<double> all;
        for (const auto& v : latencies[k]) all.insert(all.end(), v.begin(), v.end());
        Figures f;
        f.failed = failed[k];
        f.rps = static_cast<double>(all.size()) / std::chrono::duration<double>(kMeasured).count();
        if (!all.empty()) {
            const auto at = all.begin() + static_cast<std::ptrdiff_t>(all.size() * 99 / 100);
            std::nth_element(all.begin(), at, all.end());
            f.p99ms = *at;
        }
        out.push_back(f);
    }
    return out;
}

void print(const std::string& name, const Figures& f) {
    std::printf("%s_rps: %.0f\n%s_p99_ms: %.2f\n", name.c_str(), f.rps, name.c_str(), f.p99ms);
    if (f.failed) std::printf("%s_failed: %lld\n", name.c_str(), f.failed);
}

// A server on a free port; the floor's route is there in every run, so each
// runs the very same server.
struct Server {
    explicit Server(const std::filesystem::path& data, const std::string& database) {
        site::SiteOptions options;
        options.dataDir = data;
        options.database = database;
        options.extraRoutes.emplace_back("/count1/fixed.asp", site::fixedText("document.write(\"1\");"));
        server = std::make_unique<site::SiteServer>(options);
        port = server->start();
    }
    std::unique_ptr<site::SiteServer> server;
    int port = -1;
};

// Prints the counting and the reading figures of one database against the floor.
void measure(const std::string& db, const std::filesystem::path& data, const std::string& database, double floor,
             double countGoal) {
    Server s(data, database);
    if (s.port <= 0) {
        std::printf("site_%s: cannot listen\n", db.c_str());
        return;
    }
    const Figures count = load(s.port, {{counted}})[0];
    print("site_" + db + "_count", count);
    std::printf("site_%s_count_over_floor: %.2f (goal >= %.1f)\n", db.c_str(), count.rps / floor, countGoal);
    const auto both = load(s.port, {{onlineCount}, {counted, kSteadyCounts}});
    print("site_" + db + "_read", both[0]);
    print("site_" + db + "_read_count", both[1]);
    std::printf("site_%s_read_over_floor: %.2f (goal >= 0.8)\n", db.c_str(), both[0].rps / floor);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const std::filesystem::path data = tmp.path().toStdString();

    double floor = 0;
    {
        Server s(data, "");
        if (s.port <= 0) {
            std::printf("site_floor: cannot listen\n");
            return 1;
        }
        const Figures f = load(s.port, {{fixedText}})[0];
        print("site_floor", f);
        floor = f.rps;
    }
    if (floor <= 0) return 1;

    measure("sqlite", data, "", floor, 0.5);

    std::string database = qEnvironmentVariable("MUGSMITH_BENCH_DATABASE").toStdString();
    std::unique_ptr<sitetest::PostgresCluster> cluster;
    if (database.empty()) {
        cluster = std::make_unique<sitetest::PostgresCluster>(MUGSMITH_SOURCE_DIR "/tests/site/postgres/cluster.sh",
                                                              (data / "no-cluster-yet").string());
        if (cluster->ok()) database = cluster->freshDatabase("site_bench");
    }
    if (database.empty()) {
        std::printf("site_postgres: skipped (no PostgreSQL server)\n");
        return 0;
    }
    try {
        measure("postgres", data, database, floor, 0.3);
    } catch (const std::exception& e) {
        std::printf("site_postgres: %s\n", e.what());
        return 1;
    }
    return 0;
}
