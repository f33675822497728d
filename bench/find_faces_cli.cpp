// `mugsmith-compose --find-faces` on a 1-megapixel photo, one process per
// run, start-up included: what a bot pays per photo from the command line.
//   find_faces_cli_ms   median of 7 runs (goal <= 120)
#include "support/Timing.h"

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString photo = dir.path() + "/photo.jpg";
    const QImage source(QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/astronaut.png"));
    if (source.isNull() || !source.scaled(1000, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(photo, "JPEG", 90))
        return 1;
    const QString compose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");
    if (timedRun(compose, {"--find-faces", photo}) < 0) return 1;
    std::vector<double> ms;
    for (int i = 0; i < 7; ++i) {
        const double t = timedRun(compose, {"--find-faces", photo});
        if (t < 0) return 1;
        ms.push_back(t);
    }
    std::printf("find_faces_cli_ms: %.1f (goal <= 120)\n", median(ms));
    return 0;
}
