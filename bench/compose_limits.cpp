// The costliest scene the composer accepts: every limit at its most (64
// pictures each drawn at the largest area, turned; two captions of 1,000
// characters fitted into the largest box with the widest outline), at the
// canvas's size and at the largest output size. Prints per variant the
// time to compose it in-process and the process's peak memory after it:
//   limits_<variant>_ms        wall time of one compose() call
//   limits_<variant>_peak_mb   peak resident memory of the process so far
// The web service answers within 20 s: the worst scene at the largest size
// must take no longer.
#include "Composer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>

#include <sys/resource.h>

#include <cstdio>

namespace {

QByteArray picture(int side, QColor colour) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(colour);
    p.drawEllipse(img.rect().adjusted(10, 10, -10, -10));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

QString captionText() {
    const QString words = QString::fromUtf8("我就静静地看着你不说话 word 😂 ");
    QString text;
    while (text.size() < 1000) text += words;
    text.truncate(1000);
    return text;
}

double peakMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    MemoryPictures pictures;
    pictures.add("big", picture(1000, Qt::darkGreen));
    // At zoom 4.096 a 1000-pixel picture is drawn 4096 x 4096: the limit.
    QStringList faces;
    for (int i = 0; i < kMaxScenePictures - 1; ++i)
        faces << QStringLiteral(R"({"file": "big", "x": %1, "y": %2, "zoom": 4.096, "angle": %3})")
                     .arg(-2000 + (i % 8) * 300)
                     .arg(-2000 + (i / 8) * 300)
                     .arg(i * 7);
    const QString caption = QStringLiteral(R"({"text": "%1", "size": 500, "fit": true, "box": [%2, %2, 8192, 8192],
        "outline": {"color": "#ffffff", "width": %3}})")
                                .arg(captionText())
                                .arg(-7800)
                                .arg(kMaxOutlineWidth);
    const Composer composer;
    for (const int side : {400, kMaxOutputSide}) {
        const QByteArray scene = QStringLiteral(R"({"body": {"file": "big", "zoom": 4.096, "angle": 45},
            "faces": [%1], "top": %2, "bottom": %2, "width": %3, "height": %3, "format": "jpeg"})")
                                     .arg(faces.join(','), caption)
                                     .arg(side)
                                     .toUtf8();
        QElapsedTimer timer;
        timer.start();
        const ComposedScene made = composer.compose(scene, pictures);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!made.ok()) {
            std::fprintf(stderr, "refused: %s\n", made.error().message.toUtf8().constData());
            return 1;
        }
        const char* variant = side == 400 ? "canvas" : "largest";
        if (side == kMaxOutputSide) std::printf("limits_%s_ms: %.1f (goal <= 20000)\n", variant, ms);
        else std::printf("limits_%s_ms: %.1f\n", variant, ms);
        std::printf("limits_%s_peak_mb: %.1f\n", variant, peakMb());
        std::fflush(stdout);
    }
    return 0;
}
