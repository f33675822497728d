#include "export/GifEncoder.h"
#include "platform/GifDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSide = 120;
const QRect kMoving(20, 10, 70, 70);

// A photo turning and sliding inside kMoving over a still gradient ground;
// frame 4 repeats frame 3, so it changes nothing.
std::vector<QImage> photoFrames() {
    const QImage photo = QImage(QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg"))
                             .scaled(56, 56, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage ground(kSide, kSide, QImage::Format_RGB32);
    {
        QPainter p(&ground);
        QLinearGradient g(0, 0, kSide, kSide);
        g.setColorAt(0, QColor(250, 220, 160));
        g.setColorAt(1, QColor(40, 90, 200));
        p.fillRect(ground.rect(), g);
    }
    std::vector<QImage> frames;
    for (const int step : {0, 1, 2, 3, 3, 4}) {
        QImage f = ground;
        QPainter p(&f);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipRect(kMoving);
        p.translate(QPointF(kMoving.center()) + QPointF(2 * std::sin(step * 0.9), 0));
        p.rotate(6 * std::sin(step * 0.7));
        p.drawImage(QPointF(-28, -28), photo);
        frames.push_back(f);
    }
    return frames;
}

double psnr(const QImage& got, const QImage& want) {
    const QImage a = got.convertToFormat(QImage::Format_RGB32), b = want.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q), db = qBlue(p) - qBlue(q);
            sum += dr * dr + dg * dg + db * db;
        }
    return sum <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 3.0 * b.width() * b.height() / sum);
}

// A photographic moving picture decodes back frame for frame, delay for
// delay, near its truecolour frames, with what stays still unchanged
// between frames although the coder may write near colours where it moves.
TEST(GifEncoder, APhotoMovingOverAStillGroundKeepsTheGroundAndItsQuality) {
    const std::vector<QImage> frames = photoFrames();
    const std::vector<int> delays{80, 80, 120, 30, 250, 80};
    const QByteArray bytes = gifout::encode(frames, delays, 3);
    ASSERT_FALSE(bytes.isEmpty());
    const gif::Decoded d = gif::decode(bytes);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    ASSERT_EQ(d.frames.size(), frames.size());
    EXPECT_EQ(d.delaysMs, delays);
    EXPECT_EQ(d.plays, 3);
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        // 42.8 to 43.0 dB here; 43.7 without near colours, 41.6 with
        // ones six times as far.
        EXPECT_GT(psnr(d.frames[k], frames[k]), 42.0);
        if (k == 0) continue;
        // Every pixel that shows what it showed before decodes the same,
        // among them the ground around the turning photo, which the
        // frame's rectangle holds.
        const QImage a = d.frames[k - 1].convertToFormat(QImage::Format_RGB32);
        const QImage b = d.frames[k].convertToFormat(QImage::Format_RGB32);
        int stillInRect = 0, stillChanged = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (frames[k].pixel(x, y) == frames[k - 1].pixel(x, y)) {
                    stillInRect += kMoving.contains(x, y);
                    stillChanged += a.pixel(x, y) != b.pixel(x, y);
                }
        EXPECT_EQ(stillChanged, 0);
        EXPECT_GT(stillInRect, 200);
    }
}

// Another decoder reads the codes the same: code widths that grow one code
// late or early, or a table cleared out of step, break its frames.
TEST(GifEncoder, AnotherDecoderReadsTheSameFrames) {
    const std::vector<QImage> frames = photoFrames();
    const QByteArray bytes = gifout::encode(frames, std::vector<int>(frames.size(), 100), 0);
    const gif::Decoded ours = gif::decode(bytes);
    ASSERT_EQ(ours.frames.size(), frames.size());
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "gif");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const QImage theirs = reader.read();
        ASSERT_FALSE(theirs.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(theirs.convertToFormat(QImage::Format_RGB32), ours.frames[k].convertToFormat(QImage::Format_RGB32));
    }
}

}  // namespace
