// mugsmith-compose writing an animated GIF against one ImageMagick `convert`
// command making the same one: a 400 x 400 scene, a moving face of 20
// frames over a body and two captions. The two run in turn, one process per
// picture. Each GIF is compared, frame by frame, with the truecolour frames
// of its own maker (the composition drawn at each frame's time; convert's
// own frames written as PNG).
//   compose_gif_ms, convert_gif_ms   one process each (median of 5)
//   compose_gif_time_ratio           compose / convert (goal <= 0.1)
//   compose_gif_bytes, convert_gif_bytes, compose_gif_size_ratio (goal <= 1)
//   compose_gif_mean_error, convert_gif_mean_error: mean absolute error per
//     channel (0..255) over all frames; compose_gif_error_ratio (goal <= 1)
//   compose_webp_ms, compose_webp_bytes, compose_webp_mean_error: the same
//     scene as an animated WebP (quality 75), against the same truecolour
//     frames; compose_webp_size_ratio: its bytes over the GIF's.
#include "composition/Composition.h"
#include "composition/MovingFrames.h"
#include "composition/Renderer.h"
#include "export/GifEncoder.h"
#include "platform/GifDecoder.h"
#include "support/Timing.h"
#include "support/WebpReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// convert is given the typeface by file, while the composition drawn in main asks for it by family
// name, so both have to lead to the same font.
const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kFrames = 20;
// Kept a multiple of 10: GIF and convert's -delay count hundredths of a second, so 100 ms becomes
// 10 ticks with nothing rounded away.
constexpr int kDelayMs = 100;

// Each value of k moves the head sideways and opens the eyes and mouth by a different amount, so
// the frames differ over much of the picture and the GIF writers have real changes to store.
QImage faceFrame(int k) {
    QImage img(240, 240, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(100, 90, 150);
    g.setColorAt(0, QColor(255, 240, 200));
    g.setColorAt(1, QColor(240, 190, 120));
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 5));
    // Stays within 8 pixels either way, so the head's outline lies between x = 4 and x = 236 and,
    // with half its 5-pixel pen, still fits the 240-pixel picture.
    const double shake = std::sin(k * 0.6) * 8;
    p.drawEllipse(QRectF(12 + shake, 12, 216, 216));
    p.setBrush(Qt::black);
    // The absolute value keeps this radius between 4 and 18: k = 0 gives 4, and k = 4 gives about
    // 18, since sin(1.6) is close to 1.
    const double open = 4 + 14 * std::abs(std::sin(k * 0.4));
    p.drawEllipse(QPointF(85 + shake, 100), 12, open);
    p.drawEllipse(QPointF(155 + shake, 100), 12, open);
    p.drawEllipse(QPointF(120 + shake, 170), 30, open);
    return img;
}

// Placed at 90, 50, this 220 x 300 picture ends at 310, 350, inside the 400 x 400 scene. The
// transparent surround lets the white background show.
QImage body() {
    QImage img(220, 300, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 220, 300);
    g.setColorAt(0, QColor(120, 180, 255));
    g.setColorAt(1, QColor(40, 90, 200));
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 4));
    p.drawRoundedRect(QRectF(20, 100, 180, 190), 40, 40);
    p.drawEllipse(QRectF(40, 10, 140, 120));
    return img;
}

// Both pictures become RGB32 first, so a pixel is one QRgb in each scan line and alpha takes no
// part in the error.
double meanError(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes cannot be compared pixel by pixel, so they get the largest error
    // there is. A picture that failed to load has no size and ends here too when the other one
    // loaded.
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Averaged over three channels: if red alone is off by 3 in every pixel, the result is 1.0.
    return sum / (3.0 * x.width() * x.height());
}

// Frames are paired by index, with no regard to their delays, so a maker that merged or dropped a
// frame would shift all later pairs. A differing count therefore scores 255 instead of being
// compared.
double gifError(const QByteArray& gifBytes, const std::vector<QImage>& truecolour) {
    const gif::Decoded d = gif::decode(gifBytes);
    if (d.frames.size() != truecolour.size()) {
        std::fprintf(stderr, "%zu frames, %zu expected\n", d.frames.size(), truecolour.size());
        return 255;
    }
    double sum = 0;
    for (size_t k = 0; k < truecolour.size(); ++k) sum += meanError(d.frames[k], truecolour[k]);
    return sum / truecolour.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    std::vector<QImage> faces;
    for (int k = 0; k < kFrames; ++k) faces.push_back(faceFrame(k));
    {
        gifout::Animation a;
        a.width = a.height = 240;
        // Holds a reference to faces, which outlives the animation, and is called with a frame
        // index below kFrames.
        a.frame = [&faces](int k) { return faces[static_cast<size_t>(k)]; };
        a.delaysMs.assign(kFrames, kDelayMs);
        a.keepTransparency = true;
        // The file lives only in this block: its destructor flushes and closes it, so the whole
        // GIF is on disk before another process reads it.
        QFile f(root + "/face.gif");
        if (!f.open(QIODevice::WriteOnly) || f.write(gifout::encode(a)) <= 0) return 1;
    }
    body().save(root + "/body.png");
    const QString top = QString::fromUtf8("我就静静地看着你"), bottom = QString::fromUtf8("不说话");

    // ImageMagick: each frame composed in its own group, written as one GIF
    // (and, for its truecolour frames, as PNGs).
    QStringList im{"-delay", QString::number(kDelayMs / 10), "-loop", "0"};
    // Each pass leaves one finished picture in convert's image list, so the output has kFrames
    // frames. The face is frame k of face.gif at 30%, 240 pixels shrunk to 72, with its corner at
    // 20, 20.
    for (int k = 0; k < kFrames; ++k) {
        im << "(" << "-size" << "400x400" << "xc:white" << root + "/body.png" << "-geometry" << "+90+50" << "-composite"
           << "(" << root + QString("/face.gif[%1]").arg(k) << "-resize" << "30%" << ")" << "-geometry" << "+20+20"
           << "-composite" << "-font" << kFontFile << "-pointsize" << "23" << "-fill" << "black" << "-annotate"
           << "+56+55" << top << "-annotate" << "+40+323" << bottom << ")";
    }
    const QString convert = QStringLiteral("/usr/bin/convert-im6.q16");
    const QString compose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");
    // The same layout as convert's command, with zoom 0.3 for its 30%. The three-argument arg()
    // fills all places in one go, so text put in for one marker is not searched for the next.
    const QString scene = QString(R"({"body": {"file": "%1/body.png", "x": 90, "y": 50, "zoom": 1},)"
                                  R"( "faces": [{"file": "%1/face.gif", "x": 20, "y": 20, "zoom": 0.3}],)"
                                  R"( "top": "%2", "bottom": "%3"})")
                              .arg(root, top, bottom);
    const QStringList composeArgs{"-", "-o", "mc.gif", "--out-dir", root};
    const QStringList webpArgs{"-", "-o", "mc.webp", "--out-dir", root};

    // One uncounted run of each program loads binaries, fonts and inputs into the system's file
    // cache, and a negative result ends the benchmark before anything is measured.
    if (timedRun(convert, im + QStringList{root + "/im.gif"}) < 0 || timedRun(compose, composeArgs, scene.toUtf8()) < 0) return 1;
    std::vector<double> convertMs, composeMs, webpMs;
    // Taking the programs in turn spreads a slow spell of the machine over all three medians. Each
    // pass overwrites the outputs, so the sizes and errors below belong to the last one.
    for (int i = 0; i < 5; ++i) {
        convertMs.push_back(timedRun(convert, im + QStringList{root + "/im.gif"}));
        composeMs.push_back(timedRun(compose, composeArgs, scene.toUtf8()));
        webpMs.push_back(timedRun(compose, webpArgs, scene.toUtf8()));
    }

    // Truecolour frames: convert's as PNG, the composer's by drawing its
    // composition at each frame's time.
    timedRun(convert, im + QStringList{root + "/im-%02d.png"});
    std::vector<QImage> imFrames, ourFrames;
    // Padded to two digits to match the %02d in convert's output name: k = 7 reads im-07.png.
    for (int k = 0; k < kFrames; ++k) imFrames.push_back(QImage(root + QString("/im-%1.png").arg(k, 2, 10, QChar('0'))));
    {
        // Starts from the decoded face.gif, not from the pictures in faces, because the composer
        // only saw the GIF. Colours already lost in that file are then not counted as its error.
        const gif::Decoded d = gif::decode([&] {
            QFile f(root + "/face.gif");
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        Composition c;
        // One pixel right of and below the scene's 90, 50, as the face is at 21, 21 for 20, 20.
        // The comparison is pixel by pixel, so changing these numbers alone raises the error.
        c.addPicture(QImage(root + "/body.png").convertToFormat(QImage::Format_ARGB32_Premultiplied), {91, 51});
        const int face = c.addPicture(d.frames[0], {21, 21}, 300, 300);
        c.setPictureFrames(face, std::make_shared<const MovingFrames>(d.frames, d.delaysMs, d.plays));
        // The composer's own captions: its defaults for a text alone.
        Caption t;
        t.text = top;
        // Font, size and boxes are written out here, so a change to the composer's defaults has to
        // be repeated or the captions will count as error.
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPointSizeF(17);
        font.setBold(true);
        t.font = font;
        t.box = QRect(56, 32, 304, 104);
        c.setCaption(0, t);
        Caption b = t;
        b.text = bottom;
        b.box = QRect(40, 300, 320, 96);
        c.setCaption(1, b);
        const Timeline tl = c.timeline();
        for (int k = 0; k < tl.frameCount(); ++k) {
            // The time is set before drawing, since it decides which face frame the composition
            // shows.
            c.showTime(tl.starts[static_cast<size_t>(k)]);
            ourFrames.push_back(renderComposition(c));
        }
    }
    // A file that cannot be opened yields an empty array, which is then reported as 0 bytes.
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray ours = bytesOf(root + "/mc.gif"), theirs = bytesOf(root + "/im.gif");
    // c is convert's median time and m is the composer's.
    const double c = median(convertMs), m = median(composeMs);
    // Measuring each GIF against its own maker's frames keeps differences in text drawing and
    // scaling between the two programs out of the figures, leaving what the GIF lost.
    const double ourError = gifError(ours, ourFrames), theirError = gifError(theirs, imFrames);
    std::printf("compose_gif_ms: %.1f\n", m);
    std::printf("convert_gif_ms: %.1f\n", c);
    std::printf("compose_gif_time_ratio: %.3f\n", m / c);
    std::printf("compose_gif_bytes: %lld\n", static_cast<long long>(ours.size()));
    std::printf("convert_gif_bytes: %lld\n", static_cast<long long>(theirs.size()));
    // The floor of 1 byte avoids dividing by zero when convert's file is empty.
    std::printf("compose_gif_size_ratio: %.3f\n", double(ours.size()) / std::max<qsizetype>(1, theirs.size()));
    std::printf("compose_gif_mean_error: %.2f\n", ourError);
    std::printf("convert_gif_mean_error: %.2f\n", theirError);
    // The floor of 0.01 keeps the ratio finite when convert's GIF is exact: 0.05 against 0 prints
    // 5.000.
    std::printf("compose_gif_error_ratio: %.3f\n", ourError / std::max(0.01, theirError));
    const QByteArray webp = bytesOf(root + "/mc.webp");
    const testutil::WebpRead w = testutil::readWebp(webp, true);
    // Stands as the worst score unless the picture counts agree, the same rule gifError applies.
    double webpError = 255;
    if (w.pictures.size() == ourFrames.size()) {
        webpError = 0;
        for (size_t k = 0; k < ourFrames.size(); ++k) webpError += meanError(w.pictures[k], ourFrames[k]);
        webpError /= static_cast<double>(ourFrames.size());
    }
    std::printf("compose_webp_ms: %.1f\n", median(webpMs));
    std::printf("compose_webp_bytes: %lld\n", static_cast<long long>(webp.size()));
    std::printf("compose_webp_size_ratio: %.3f\n", double(webp.size()) / std::max<qsizetype>(1, ours.size()));
    std::printf("compose_webp_mean_error: %.2f\n", webpError);
    return 0;
}
