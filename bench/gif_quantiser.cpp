// The GIF encoder on a photographic moving face: 32 frames of 400 x 400, a
// photo turning and sliding over a still body with a still caption area, as
// the composer hands them over. Time, CPU and quality of one encode in a
// process that makes one GIF at a time.
//   gif_encode_ms        wall time of one encode (median of 5)
//   gif_cpu_over_wall    CPU time over wall time of that encode (goal <= 1.2)
//   gif_psnr_db          PSNR over every frame against the truecolour frames
//   gif_still_changed    pixels outside the moving face that differ between
//                        decoded frames (goal <= 0: still areas stay still)
//   gif_bytes            size of the GIF
// Beside it, where bench/peers has its npm packages (npm ci there), sharp
// makes the GIF of the same frames with its defaults:
//   gif_sharp_psnr_db, gif_sharp_bytes, gif_sharp_still_changed
//   gif_psnr_gap_db      sharp's PSNR minus Mugsmith's (goal <= 1)
//   gif_size_over_sharp  Mugsmith's bytes over sharp's (goal <= 1: no
//                        larger at that quality)
#include "export/GifEncoder.h"
#include "platform/GifDecoder.h"
#include "support/Timing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFrames = 32;
constexpr int kSide = 400;
const QRect kFaceArea(40, 30, 260, 260);

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::vector<QImage> frames(const QImage& photo) {
    QImage ground(kSide, kSide, QImage::Format_RGB32);
    {
        ground.fill(Qt::white);
        QPainter p(&ground);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 150, 400, 400);
        g.setColorAt(0, QColor(120, 180, 255));
        g.setColorAt(1, QColor(40, 90, 200));
        p.setBrush(g);
        p.setPen(QPen(Qt::black, 4));
        p.drawRoundedRect(QRectF(80, 200, 240, 190), 40, 40);
    }
    std::vector<QImage> out;
    for (int k = 0; k < kFrames; ++k) {
        QImage f = ground;
        QPainter p(&f);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(kFaceArea);
        p.translate(kFaceArea.center());
        p.rotate(std::sin(k * 0.4) * 12);
        const double zoom = 1.0 + 0.08 * std::sin(k * 0.7);
        p.scale(zoom, zoom);
        p.drawImage(QRectF(-120 + 6 * std::sin(k * 0.5), -120, 240, 240), photo);
        out.push_back(f);
    }
    return out;
}

double psnr(const std::vector<QImage>& got, const std::vector<QImage>& want) {
    double sum = 0, n = 0;
    for (size_t k = 0; k < want.size() && k < got.size(); ++k) {
        const QImage a = got[k].convertToFormat(QImage::Format_RGB32), b = want[k].convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < b.height(); ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < b.width(); ++x) {
                const int dr = qRed(p[x]) - qRed(q[x]), dg = qGreen(p[x]) - qGreen(q[x]), db = qBlue(p[x]) - qBlue(q[x]);
                sum += dr * dr + dg * dg + db * db;
            }
        }
        n += 3.0 * b.width() * b.height();
    }
    return sum <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

long stillChanged(const std::vector<QImage>& got) {
    long changed = 0;
    for (size_t k = 1; k < got.size(); ++k) {
        const QImage a = got[k - 1].convertToFormat(QImage::Format_RGB32), b = got[k].convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (!kFaceArea.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) ++changed;
    }
    return changed;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QImage photo(QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg"));
    if (photo.isNull()) return 1;
    const std::vector<QImage> truecolour = frames(photo);
    const std::vector<int> delays(kFrames, 80);
    QByteArray gif = gifout::encode(truecolour, delays, 0);
    if (gif.isEmpty()) return 1;
    std::vector<double> wall, ratio;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        const double cpu0 = cpuMs();
        t.start();
        gif = gifout::encode(truecolour, delays, 0);
        const double ms = t.nsecsElapsed() / 1e6;
        wall.push_back(ms);
        ratio.push_back((cpuMs() - cpu0) / ms);
    }
    const gif::Decoded decoded = gif::decode(gif);
    std::printf("gif_encode_ms: %.1f\n", median(wall));
    std::printf("gif_cpu_over_wall: %.2f (goal <= 1.2)\n", median(ratio));
    std::printf("gif_psnr_db: %.2f\n", psnr(decoded.frames, truecolour));
    std::printf("gif_still_changed: %ld (goal <= 0)\n", stillChanged(decoded.frames));
    std::printf("gif_bytes: %lld\n", static_cast<long long>(gif.size()));

    // The peer: sharp, from bench/peers, on the same frames as TIFF pages.
    const QString peers = QStringLiteral(MUGSMITH_SOURCE_DIR "/bench/peers");
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty() || !QFileInfo::exists(peers + "/node_modules/sharp")) {
        std::printf("gif_sharp: not run (sharp is not installed: npm ci in bench/peers)\n");
        return 0;
    }
    QTemporaryDir dir;
    QStringList pages;
    for (size_t k = 0; k < truecolour.size(); ++k) {
        pages << dir.filePath(QString("frame-%1.png").arg(k, 3, 10, QChar('0')));
        if (!truecolour[k].save(pages.back())) return 1;
    }
    const QString tiff = dir.filePath("frames.tif"), theirs = dir.filePath("sharp.gif");
    if (timedRun(QStringLiteral("/usr/bin/convert"), pages + QStringList{"-compress", "none", tiff}) < 0 ||
        timedRun(node, {peers + "/gif_sharp.mjs", tiff, QString::number(delays.front()), theirs}) < 0)
        return 1;
    QFile file(theirs);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray sharpGif = file.readAll();
    const gif::Decoded sharpDecoded = gif::decode(sharpGif);
    if (sharpDecoded.frames.size() != truecolour.size()) {
        std::fprintf(stderr, "sharp's GIF has %zu frames, %zu expected\n", sharpDecoded.frames.size(), truecolour.size());
        return 1;
    }
    const double ours = psnr(decoded.frames, truecolour), sharpPsnr = psnr(sharpDecoded.frames, truecolour);
    std::printf("gif_sharp_psnr_db: %.2f\n", sharpPsnr);
    std::printf("gif_sharp_bytes: %lld\n", static_cast<long long>(sharpGif.size()));
    std::printf("gif_sharp_still_changed: %ld\n", stillChanged(sharpDecoded.frames));
    std::printf("gif_psnr_gap_db: %.2f (goal <= 1)\n", sharpPsnr - ours);
    std::printf("gif_size_over_sharp: %.3f (goal <= 1)\n", double(gif.size()) / std::max<qsizetype>(1, sharpGif.size()));
    return 0;
}
