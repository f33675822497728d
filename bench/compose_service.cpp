// mugsmith-compose --serve against --batch, and the service's rate, latency
// and memory under load on varied scenes (a repeated scene would be answered
// from the last painted canvas). Both are real processes; the HTTP clients
// keep their connections alive.
//   batch_pictures_per_s      README's example scene through one --batch process
//   service_pictures_per_s    varied scenes, 16 clients as fast as answered,
//                             with the service's peak RSS (service_vmhwm_mb) beside it
//   single_ms, single_p99_ms  one varied picture alone: the median and the 99th
//                             percentile of one client's requests
//   p99_ms_16_clients         99th percentile latency of the 16 clients above (closed loop)
//   open_loop_rate            80 % of service_pictures_per_s, requests sent at that
//                             fixed rate whatever the answers do
//   p99_ms_open_loop          99th percentile latency at that rate, from each
//                             request's planned send time
//   p99_open_vs_single        p99_ms_open_loop over single_ms
//   p99_open_vs_single_p99    p99_ms_open_loop over single_p99_ms (goal <= 4): the
//                             same percentile of the same mix of scenes, alone
//                             and at that load, so that what waiting costs is
//                             told apart from what the mix's largest scenes take
//   p99_floor_16_clients      what 16 clients on this many cores cannot beat:
//                             16 x single_ms / cores, as a ratio to single_ms
//   vmhwm_kb_1000, vmhwm_kb_10000   the service's peak memory after the first
//                             1,000 and after 10,000 requests of mixed scenes
//   vmhwm_growth              their ratio (goal <= 1.5)
#include "support/KeepAliveClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kCompose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");

// README's example, by asset ids for the service and by files for --batch.
QByteArray exampleScene(bool byFile, const QString& output = {}) {
    // The two forms name the same picture: face/开心/1.png is passed on as an asset id, or gets the
    // source tree's starter/cache directory in front for --batch.
    auto pic = [&](const char* id) {
        return byFile ? QStringLiteral("\"file\": \"%1/starter/cache/%2\"").arg(MUGSMITH_SOURCE_DIR, QString::fromUtf8(id))
                      : QStringLiteral("\"asset\": \"%1\"").arg(QString::fromUtf8(id));
    };
    // The object is left open here so that an output name can still be added; the return line
    // supplies the closing brace.
    QString s = QStringLiteral(R"({"body": {%1, "zoom": 0.62}, "faces": [{%2, "x": 150, "y": 32, "zoom": 0.42}],)"
                               R"( "top": "我就静静地看着你", "bottom": "不说话")")
                    .arg(pic("body/熊猫人/no face/1.png"), pic("face/开心/1.png"));
    if (!output.isEmpty()) s += QStringLiteral(", \"output\": \"%1\"").arg(output);
    return (s + "}").toUtf8();
}

// A mix for the memory run: other faces, captions, sizes and formats.
QByteArray mixedScene(int i) {
    // The scene depends on i alone and the table is only read, so the load threads can call this
    // at the same time. For i = 7: body 熊猫人 number 2, two faces (4.png, then 1.png of 开心) at zoom
    // 0.6 and 49 degrees, seven 哈 in a fitted caption with outline 3, and a 400-pixel JPEG.
    static const char* faces[] = {"face/开心/1.png", "face/无语/2.png", "face/生气/3.png", "face/开心/4.png"};
    const int side = (i % 5 == 0) ? 800 : 400;
    QString s = QStringLiteral(R"({"body": {"asset": "body/%1/no face/%2.png"}, "faces": [)")
                    .arg(i % 2 ? QStringLiteral("熊猫人") : QStringLiteral("豆豆人"))
                    .arg(1 + i % 6);
    // Gives one to three faces, each 90 pixels to the right of the one before.
    for (int f = 0; f <= i % 3; ++f) {
        if (f) s += ",";
        s += QStringLiteral(R"({"asset": "%1", "x": %2, "y": 60, "zoom": 0.%3, "angle": %4})")
                 .arg(QString::fromUtf8(faces[(i + f) % 4]))
                 .arg(60 + 90 * f)
                 .arg(3 + i % 4)
                 .arg((i * 7) % 90);
    }
    // The repeated character makes captions of 0 to 39 extra letters, so text fitting meets short
    // and long lines.
    s += QStringLiteral(R"(], "top": {"text": "第%1张 %2", "outline": {"color": "#ffffff", "width": %3}, "fit": %4},)")
             .arg(i)
             .arg(QString(i % 40, QChar(u'哈')))
             .arg(i % 4)
             .arg(i % 2 ? "true" : "false");
    s += QStringLiteral(R"( "bottom": "不说话", "width": %1, "height": %1, "format": "%2"})").arg(side).arg(i % 3 ? "jpeg" : "png");
    return s.toUtf8();
}


struct Service {
    QProcess process;
    int port = 0;
    bool start() {
        // The port is not fixed in advance: the service is asked for port 0 and the real number is
        // read from its first line of output.
        process.start(kCompose, {"--serve", "--port", "0"});
        if (!process.waitForStarted(10000)) return false;
        QElapsedTimer t;
        t.start();
        while (!process.canReadLine() && t.elapsed() < 20000) process.waitForReadyRead(100);
        // After a timeout the line is empty and fails the prefix check. Otherwise the port is what
        // follows the last colon, so an address containing colons does no harm, and text that is
        // no number becomes 0 and fails too.
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("listening on ")) return false;
        port = line.mid(line.lastIndexOf(':') + 1).toInt();
        return port > 0;
    }
    // Reads the kernel's peak resident size, a mark that does not fall when memory is released. A
    // line such as "VmHWM: 51200 kB" gives 51200; -1 means it could not be read.
    long vmhwmKb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }
    ~Service() {
        // Asks the process to end and allows it five seconds; QProcess's own destructor kills it
        // if it is still running after that.
        process.terminate();
        process.waitForFinished(5000);
    }
};

// `total` requests by `clients` keep-alive clients; each request's
// milliseconds. Failed requests are counted in `failures`.
std::vector<double> load(int port, int clients, int total, const std::function<QByteArray(int)>& scene,
                         std::atomic<int>& failures, const std::function<void(int)>& afterEach = {}) {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        // Capturing by reference is sound because all threads are joined before load returns.
        threads.emplace_back([&] {
            Client client(port);
            std::vector<double> mine;
            // The shared counter hands each index below total to exactly one client, so faster
            // clients simply take more requests.
            for (int i; (i = next++) < total;) {
                // Connecting happens before the clock starts, but building the scene text falls
                // inside the measured time. Failed requests leave a latency too.
                const auto t0 = Clock::now();
                if (client.post(scene(i)) != 200) ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                // Runs on the client's thread, outside the measured time, so a callback has to
                // cope with several calls at once.
                if (afterEach) afterEach(i);
            }
            // Merging once per client keeps waiting for the lock out of the measurements. The
            // result is grouped by client, not in request order.
            const std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    return latencies;
}

// `total` requests sent at `rate` a second from the moment it starts, each
// on whichever of `senders` keep-alive connections is free: each request's
// milliseconds from when it was due, so a service that falls behind pays for
// the wait too (open loop).
std::vector<double> openLoad(int port, int senders, int total, double rate, const std::function<QByteArray(int)>& scene,
                             std::atomic<int>& failures) {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    for (int c = 0; c < senders; ++c) {
        threads.emplace_back([&] {
            Client client(port);
            std::vector<double> mine;
            for (int i; (i = next++) < total;) {
                const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / rate));
                std::this_thread::sleep_until(due);
                if (client.post(scene(i)) != 200) ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
            }
            const std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    return latencies;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    // Takes the sorted value at index p * n, rounded down: 0.5 of 60 is index 30, 0.99 of 600 is
    // index 594, with five slower requests above it. The bound keeps p = 1 inside the list.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main() {
    const int pictures = 600;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // --batch: the same scene, each to its own file.
    QTemporaryDir out;
    QByteArray lines;
    for (int i = 0; i < pictures; ++i) lines += exampleScene(true, QStringLiteral("b%1.jpg").arg(i)) + "\n";
    QElapsedTimer t;
    QProcess batch;
    t.start();
    batch.start(kCompose, {"--batch", "--out-dir", out.path()});
    batch.write(lines);
    batch.closeWriteChannel();
    batch.waitForFinished(300000);
    const double batchSeconds = t.nsecsElapsed() / 1e9;
    if (batch.exitCode() != 0) {
        std::fprintf(stderr, "batch failed: %s\n", batch.readAllStandardError().constData());
        return 1;
    }
    const double batchRate = pictures / batchSeconds;

    Service service;
    if (!service.start()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Varied scenes; each phase draws scenes the others did not.
    std::atomic<int> failures{0};
    load(service.port, 16, 100, [&](int i) { return mixedScene(100000 + i); }, failures);  // warm up
    const std::vector<double> alone = load(service.port, 1, 200, [&](int i) { return mixedScene(200000 + i); }, failures);
    t.restart();
    const std::vector<double> busy = load(service.port, 16, pictures, [&](int i) { return mixedScene(300000 + i); }, failures);
    const double serviceRate = pictures / (t.nsecsElapsed() / 1e9);
    const double single = percentile(alone, 0.5), singleP99 = percentile(alone, 0.99), p99 = percentile(busy, 0.99);
    const double openRate = 0.8 * serviceRate;
    const std::vector<double> open =
        openLoad(service.port, 64, pictures, openRate, [&](int i) { return mixedScene(400000 + i); }, failures);
    const double p99Open = percentile(open, 0.99);

    std::printf("batch_pictures_per_s: %.1f\n", batchRate);
    std::printf("service_pictures_per_s: %.1f\n", serviceRate);
    std::printf("service_vmhwm_mb: %.0f\n", service.vmhwmKb() / 1024.0);
    std::printf("single_ms: %.2f\n", single);
    std::printf("single_p99_ms: %.2f\n", singleP99);
    std::printf("p99_ms_16_clients: %.2f\n", p99);
    std::printf("open_loop_rate: %.1f\n", openRate);
    std::printf("p99_ms_open_loop: %.2f\n", p99Open);
    std::printf("p99_open_vs_single: %.2f\n", p99Open / single);
    std::printf("p99_open_vs_single_p99: %.2f (goal <= 4)\n", p99Open / singleP99);
    std::printf("p99_floor_16_clients: %.2f\n", 16.0 / cores);

    // Memory: a fresh service, mixed scenes.
    Service fresh;
    if (!fresh.start()) return 1;
    std::atomic<long> hwm1000{-1};
    std::atomic<int> done{0};
    load(fresh.port, 16, 10000, mixedScene, failures, [&](int) {
        if (++done == 1000) hwm1000 = fresh.vmhwmKb();
    });
    const long hwm10000 = fresh.vmhwmKb();
    std::printf("vmhwm_kb_1000: %ld\n", hwm1000.load());
    std::printf("vmhwm_kb_10000: %ld\n", hwm10000);
    std::printf("vmhwm_growth: %.2f (goal <= 1.5)\n", double(hwm10000) / double(hwm1000.load()));
    std::printf("failed_requests: %d\n", failures.load());
    return failures.load() ? 1 : 0;
}
