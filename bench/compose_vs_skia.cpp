// mugsmith-compose --batch against @napi-rs/canvas (Skia, from npm in
// bench/peers) drawing the same 200 varied scenes from one scene file: every
// picture with its own place, zoom, angle and mirror, every scene its own
// captions, half the top captions white with a 2 px black outline, the
// starter's body and face pictures, 400 x 400 JPEG of quality 75, the
// caption font file the composer finds through fontconfig. Both on one core.
//   service_pictures_per_s / skia_server_pictures_per_s  the same scenes
//                          (pictures named as assets) posted by 16 keep-alive
//                          clients for a few seconds to mugsmith-compose
//                          --serve --workers 2 and to bench/peers'
//                          serve_skia.mjs in 2 workers, each on the same 2 cores
//   service_over_skia_2_workers  their ratio (goal >= 1.2)
//   bench_compose_vs_skia [FOLDER]   FOLDER keeps the scene file and pictures
//   mugsmith_batch_ms      per picture: (200 scenes - 1 scene) / 199, so that
//                          neither start nor first decoding is counted
//   skia_ms                per picture, the peer's own timing of its loop (its
//                          pictures decoded before)
//   mugsmith_over_skia_per_core  skia_ms / mugsmith_batch_ms (goal >= 1.2)
//   psnr_same_db / psnr_other_db  median PSNR of each Mugsmith picture against
//                          the peer's picture of the same scene, and of the
//                          next scene: the check that both drew the same
//                          composition is that every same-scene PSNR is
//                          at least kSamePsnr and above the highest other
#include "support/KeepAliveClient.h"
#include "support/Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kScenes = 200;
constexpr int kPosted = 40000;
// The starter's pictures are line art with thick black edges: Qt's and
// Skia's resampling, their glyph rasterisers and JPEG rounding put the same
// composition at 17-23 dB, while another scene's picture (faces elsewhere,
// other captions) is at 9-13 dB. Both bounds are checked: every picture at
// least this, and above every other scene's.
constexpr double kSamePsnr = 16.0;

// The file fontconfig gives for the captions' family, as the composer asks.
QString captionFontFile() {
    QProcess p;
    p.start("fc-match", {"-f", "%{file}", "WenQuanYi Micro Hei"});
    return p.waitForFinished(10000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

double psnr(const QImage& a0, const QImage& b0) {
    const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
    if (a.size() != b.size() || a.isNull()) return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The last `n` cores this process may run on, for taskset.
QString lastCores(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    QStringList cores;
    for (int i = CPU_SETSIZE - 1; i >= 0 && cores.size() < n; --i)
        if (CPU_ISSET(i, &set)) cores.prepend(QString::number(i));
    return cores.join(',');
}


// A server started as `program args` that prints "listening on HOST:PORT";
// its pictures per second under 16 clients posting `scenes` in turn, each
// once, or -1
// when it did not start or a request failed.
double serverRate(const QString& program, const QStringList& args, const QString& workDir,
                  const std::vector<QByteArray>& scenes) {
    QProcess server;
    server.setWorkingDirectory(workDir);
    server.start(program, args);
    QElapsedTimer t;
    t.start();
    while (!server.canReadLine() && t.elapsed() < 30000 && server.state() != QProcess::NotRunning)
        server.waitForReadyRead(100);
    const QByteArray line = server.readLine().trimmed();
    const int port = line.startsWith("listening on ") ? line.mid(line.lastIndexOf(':') + 1).toInt() : 0;
    if (port <= 0) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), server.readAllStandardError().constData());
        return -1;
    }
    std::atomic<size_t> next{0};
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    const auto runFor = [&](std::chrono::milliseconds span, bool count) {
        std::vector<std::thread> clients;
        for (int c = 0; c < 16; ++c)
            clients.emplace_back([&] {
                Client client(port);
                const auto end = std::chrono::steady_clock::now() + span;
                while (std::chrono::steady_clock::now() < end) {
                    const size_t i = next++;
                    if (i >= scenes.size()) {
                        std::fprintf(stderr, "more scenes are needed than were made\n");
                        failed = true;
                        return;
                    }
                    if (client.post(scenes[i]) != 200) {
                        failed = true;
                        return;
                    }
                    if (count) ++done;
                }
            });
        for (std::thread& c : clients) c.join();
    };
    runFor(std::chrono::milliseconds(500), false);  // caches and JIT warm
    QElapsedTimer span;
    span.start();
    runFor(std::chrono::milliseconds(4000), true);
    const double rate = done * 1000.0 / span.elapsed();
    server.terminate();
    server.waitForFinished(5000);
    if (failed) {
        std::fprintf(stderr, "%s failed a request\n", qPrintable(program));
        return -1;
    }
    return rate;
}


}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A folder given on the command line keeps the pictures for a look.
    QTemporaryDir dir;
    const QString root = argc > 1 ? QDir(argv[1]).absolutePath() : dir.path();
    QDir().mkpath(root);
    const QString source = QStringLiteral(MUGSMITH_SOURCE_DIR "/starter/cache");
    // Each picture copied by a plain name; the services know it as an asset.
    QStringList bodies, faces, assets;
    for (const QString& b : {"body/熊猫人/no face/1.png", "body/豆豆人/no face/6.png"}) {
        bodies << root + QString("/body%1.png").arg(bodies.size());
        assets << b;
        QFile::copy(source + "/" + b, bodies.back());
    }
    for (const QString& mood : {"开心", "无语", "生气"})
        for (int i = 1; i <= 2; ++i) {
            faces << root + QString("/face%1.png").arg(faces.size());
            assets << QString("face/%1/%2.png").arg(mood).arg(i);
            QFile::copy(QString("%1/%2").arg(source, assets.back()), faces.back());
        }
    for (const QString& f : bodies + faces)
        if (QImage(f).isNull()) {
            std::fprintf(stderr, "a starter picture is missing: %s\n", qPrintable(f));
            return 1;
        }

    // The scene file, written once, read by both.
    const QStringList sayings{"我就静静地看着你", "不说话", "你开心就好", "这是什么操作", "告辞", "我太难了",
                              "好的呢", "别问我", "哈哈哈哈哈", "震惊"};
    std::mt19937 rng(7);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const auto picture = [&](const QString& file, double x, double y, double zoom, double angle, bool flip) {
        return QString(R"({"file": "%1", "x": %2, "y": %3, "zoom": %4, "angle": %5, "flipX": %6})")
            .arg(file).arg(int(x)).arg(int(y)).arg(zoom, 0, 'f', 3).arg(angle, 0, 'f', 1).arg(flip ? "true" : "false");
    };
    const auto makeScene = [&](int i) {
        QString s = QString(R"({"output": "p%1.jpg", "width": 400, "height": 400, "format": "jpeg", "quality": 75, "body": )").arg(i);
        s += picture(bodies[pick(2)], uniform(20, 120), uniform(40, 120), uniform(0.45, 0.6), uniform(-8, 8), pick(2));
        s += R"(, "faces": [)";
        const int n = 1 + pick(3);
        for (int f = 0; f < n; ++f)
            s += (f ? ", " : "") + picture(faces[pick(faces.size())], uniform(20, 260), uniform(40, 220), uniform(0.35, 0.7),
                                           uniform(-40, 40), pick(2));
        const QString top = sayings[pick(sayings.size())] + sayings[pick(sayings.size())].left(2);
        const QString bottom = sayings[pick(sayings.size())];
        s += QString(R"(], "top": {"text": "%1", "box": [56, 32, 304, 104]%2}, "bottom": {"text": "%3", "box": [40, 300, 320, 96]}})")
                 .arg(top, i % 2 ? R"(, "color": "#ffffff", "outline": {"color": "#000000", "width": 2})" : "", bottom);
        return s.toUtf8() + "\n";
    };
    QByteArray scenes, first;
    for (int i = 0; i < kScenes; ++i) {
        scenes += makeScene(i);
        if (i == 0) first = scenes;
    }
    const QString sceneFile = root + "/scenes.jsonl";
    {
        QFile f(sceneFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(scenes) != scenes.size()) return 1;
    }

    const QString compose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");
    const QString core = lastCores(1);
    const QString fontFile = captionFontFile();
    const QString peers = QStringLiteral(MUGSMITH_SOURCE_DIR "/bench/peers");
    const QString node = QStandardPaths::findExecutable("node");
    const bool havePeer = !node.isEmpty() && QFileInfo::exists(peers + "/node_modules/@napi-rs/canvas/package.json");
    QDir(root).mkpath("skia");

    std::vector<double> ours, theirs;
    for (int round = 0; round < 5; ++round) {
        const double all = timedRun("taskset", {"-c", core, compose, "--batch", "--out-dir", root}, scenes);
        const double one = timedRun("taskset", {"-c", core, compose, "--batch", "--out-dir", root}, first);
        if (all < 0 || one < 0) return 1;
        ours.push_back((all - one) / (kScenes - 1));
        if (!havePeer) continue;
        QProcess p;
        p.setWorkingDirectory(peers);
        p.start("taskset", {"-c", core, node, peers + "/compose_skia.mjs", sceneFile, fontFile, root + "/skia"});
        if (!p.waitForFinished(300000) || p.exitCode() != 0) {
            std::fprintf(stderr, "the Skia peer failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        theirs.push_back(p.readAllStandardOutput().trimmed().toDouble() / kScenes);
    }
    const double m = median(ours);
    std::printf("caption_font_file: %s\n", qPrintable(fontFile));
    std::printf("mugsmith_batch_ms: %.3f\n", m);
    if (!havePeer) {
        std::printf("skia peer: not installed (node and bench/peers' @napi-rs/canvas, from scripts/bench's npm ci); its figures are left out\n");
        return 0;
    }
    std::vector<double> same, other;
    double worst = 99, closestOther = 0;
    for (int i = 0; i < kScenes; ++i) {
        const QImage a(root + QString("/p%1.jpg").arg(i));
        same.push_back(psnr(a, QImage(root + QString("/skia/p%1.jpg").arg(i))));
        other.push_back(psnr(a, QImage(root + QString("/skia/p%1.jpg").arg((i + 1) % kScenes))));
        worst = std::min(worst, same.back());
        closestOther = std::max(closestOther, other.back());
    }
    const double s = median(theirs);
    std::printf("skia_ms: %.3f\n", s);
    std::printf("psnr_same_db: %.1f (lowest %.1f)\n", median(same), worst);
    std::printf("psnr_other_db: %.1f (highest %.1f)\n", median(other), closestOther);
    if (worst < kSamePsnr || worst <= closestOther) {
        std::fprintf(stderr, "the two do not draw the same compositions (lowest same-scene PSNR %.1f dB)\n", worst);
        return 1;
    }
    std::printf("mugsmith_over_skia_per_core: %.2f (goal >= 1.2; skia %.3f ms, mugsmith %.3f ms)\n", s / m, s, m);

    // Scenes of the same mix for the services, none posted twice (more than
    // either makes in the time): pictures by asset name, no output file.
    const QStringList files = bodies + faces;
    std::vector<QByteArray> posted;
    for (int i = 0; i < kPosted; ++i) {
        QString scene = QString::fromUtf8(makeScene(i)).trimmed();
        scene.remove(QRegularExpression(R"("output": "[^"]*", )"));
        for (int f = 0; f < files.size(); ++f)
            scene.replace(QString(R"("file": "%1")").arg(files[f]), QString(R"("asset": "%1")").arg(assets[f]));
        posted.push_back(scene.toUtf8());
    }
    const QString two = lastCores(2);
    const double ourRate = serverRate("taskset", {"-c", two, compose, "--serve", "--port", "0", "--workers", "2"}, root, posted);
    const double skiaRate = serverRate("taskset", {"-c", two, node, peers + "/serve_skia.mjs", source, fontFile, "2"}, peers, posted);
    if (ourRate < 0 || skiaRate < 0) return 1;
    std::printf("service_pictures_per_s: %.1f\n", ourRate);
    std::printf("skia_server_pictures_per_s: %.1f\n", skiaRate);
    std::printf("service_over_skia_2_workers: %.2f (goal >= 1.2; mugsmith %.1f/s, skia %.1f/s)\n", ourRate / skiaRate,
                ourRate, skiaRate);
    return 0;
}
