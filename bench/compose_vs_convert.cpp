// mugsmith-compose against one ImageMagick `convert` command making the same
// picture: a body, three faces and two CJK captions on a 400 x 400 canvas,
// written as JPEG. The two run in turn, one process per picture, so that a
// busy machine slows both alike. convert is ImageMagick's own binary, not a
// script standing in for it.
//   compose_ms             one mugsmith-compose process, start included
//   convert_ms             one convert process
//   compose_speedup        convert_ms / compose_ms (goal >= 1.5)
//   compose_batch_ms       per picture, 200 scenes through one --batch process,
//                          each laid out anew as a bot's requests are: the faces
//                          at other places, zooms (3) and angles (4), the captions
//                          from a few sayings, so no two scenes are the same
//   compose_batch_speedup  convert_ms / compose_batch_ms (goal >= 50)
#include "support/ImageMagick.h"
#include "support/Timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const char* const kTop = "我就静静地看着你";
const char* const kBottom = "不说话";

QImage drawn(int w, int h, QColor skin) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(skin);
    p.setPen(QPen(Qt::black, 4));
    p.drawEllipse(QRectF(w * 0.1, h * 0.1, w * 0.8, h * 0.8));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path();
    drawn(220, 300, QColor(250, 220, 180)).save(root + "/body.png");
    for (int i = 0; i < 3; ++i) drawn(240, 240, QColor(255, 240 - 40 * i, 200)).save(root + QString("/face%1.png").arg(i));

    const QString convert = imageMagickConvert();
    const QString compose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");
    if (convert.isEmpty()) {
        std::fprintf(stderr, "ImageMagick's convert is not installed (only scripts named convert were found)\n");
        return 1;
    }
    QStringList convertArgs{"-size", "400x400", "xc:white", root + "/body.png", "-geometry", "+90+50", "-composite"};
    const int faceX[] = {20, 140, 260};
    for (int i = 0; i < 3; ++i) {
        convertArgs << "(" << root + QString("/face%1.png").arg(i) << "-resize" << "30%" << ")" << "-geometry"
                    << QString("+%1+20").arg(faceX[i]) << "-composite";
    }
    // 17 points at 96 dots per inch.
    convertArgs << "-font" << kFontFile << "-pointsize" << "23" << "-fill" << "black";
    convertArgs << "-annotate" << "+56+55" << QString::fromUtf8(kTop) << "-annotate" << "+40+323" << QString::fromUtf8(kBottom);
    convertArgs << "-quality" << "75" << root + "/im.jpg";

    QString scene = QString(R"({"body": {"file": "%1/body.png", "x": 90, "y": 50}, "faces": [)").arg(root);
    for (int i = 0; i < 3; ++i)
        scene += QString(R"(%1{"file": "%2/face%3.png", "x": %4, "y": 20, "zoom": 0.3})").arg(i ? "," : "").arg(root).arg(i).arg(faceX[i]);
    scene += QString(R"(], "top": "%1", "bottom": "%2")").arg(QString::fromUtf8(kTop), QString::fromUtf8(kBottom));
    const QStringList composeArgs{"-", "-o", "mc.jpg", "--out-dir", root};
    const QByteArray single = (scene + "}").toUtf8();

    // Warm the file cache of both programs first.
    if (timedRun(convert, convertArgs) < 0 || timedRun(compose, composeArgs, single) < 0) return 1;
    std::vector<double> convertMs, composeMs;
    for (int i = 0; i < 25; ++i) {
        convertMs.push_back(timedRun(convert, convertArgs));
        composeMs.push_back(timedRun(compose, composeArgs, single));
    }
    QByteArray batch;
    const int kBatch = 200;
    const double zooms[] = {0.25, 0.3, 0.35};
    const int angles[] = {0, 15, -20, 30};
    const char* const sayings[] = {"我就静静地看着你", "不说话", "你开心就好", "我太难了", "好的呢", "告辞"};
    for (int i = 0; i < kBatch; ++i) {
        QString varied = QString(R"({"body": {"file": "%1/body.png", "x": %2, "y": 50}, "faces": [)").arg(root).arg(80 + i % 21);
        for (int f = 0; f < 3; ++f) {
            const int k = i * 3 + f;
            varied += QString(R"(%1{"file": "%2/face%3.png", "x": %4, "y": %5, "zoom": %6, "angle": %7})")
                          .arg(f ? "," : "")
                          .arg(root)
                          .arg(f)
                          .arg(faceX[f] + (k * 7) % 40)
                          .arg(10 + (k * 13) % 50)
                          .arg(zooms[k % 3])
                          .arg(angles[(k / 3) % 4]);
        }
        varied += QString(R"(], "top": "%1", "bottom": "%2", "output": "b%3.jpg"})")
                      .arg(QString::fromUtf8(sayings[i % 6]), QString::fromUtf8(sayings[(i / 6 + 1) % 6]))
                      .arg(i);
        batch += varied.toUtf8() + "\n";
    }
    std::vector<double> batchMs;
    for (int i = 0; i < 5; ++i) batchMs.push_back(timedRun(compose, {"--batch", "--out-dir", root}, batch) / kBatch);

    const double c = median(convertMs), m = median(composeMs), b = median(batchMs);
    std::printf("compose_ms: %.2f\n", m);
    std::printf("convert_ms: %.2f\n", c);
    std::printf("compose_speedup: %.2f (goal >= 1.5)\n", c / m);
    std::printf("compose_batch_ms: %.3f\n", b);
    std::printf("compose_batch_speedup: %.1f (goal >= 50)\n", c / b);
    return 0;
}
