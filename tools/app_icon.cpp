// Draws the program's icon: a grinning big face on a rounded tile with a
// caption strip under it, at each size of the hicolor theme, drawn anew at
// each size (not scaled down) so the small ones keep crisp lines.
// Usage: app_icon <hicolor folder> <icon name>
// writes <hicolor folder>/<N>x<N>/apps/<icon name>.png; its output is
// committed under packaging/icons/.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kInk(0x2b, 0x22, 0x1c);

QPen inkPen(double w) { return QPen(kInk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The icon in a 256 x 256 design box; `size` only tunes line widths so the
// features stay visible at 16 px.
void drawIcon(QPainter& p, int size) {
    const double thin = size <= 24 ? 2.2 : size <= 48 ? 1.5 : 1.0;  // lines a little bolder when small

    // The tile: a warm gradient with rounded corners.
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(0xff, 0xb3, 0x47));
    tile.setColorAt(1, QColor(0xf2, 0x6b, 0x3a));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    // The big face.
    const QPointF c(128, 112);
    QRadialGradient skin(c - QPointF(28, 30), 120);
    skin.setColorAt(0, QColor(0xff, 0xfb, 0xf2));
    skin.setColorAt(1, QColor(0xf0, 0xe0, 0xc8));
    p.setBrush(skin);
    p.setPen(inkPen(6 * thin));
    p.drawEllipse(c, 84, 80);

    // Happy eyes: two arcs.
    p.setBrush(Qt::NoBrush);
    p.setPen(inkPen(8 * thin));
    for (const double x : {98.0, 158.0}) p.drawArc(QRectF(x - 17, 84, 34, 28), 20 * 16, 140 * 16);

    // A wide grin with a tongue.
    QPainterPath grin;
    grin.moveTo(86, 124);
    grin.cubicTo(92, 176, 164, 176, 170, 124);
    grin.closeSubpath();
    p.setBrush(QColor(0x8a, 0x1f, 0x2a));
    p.setPen(inkPen(5 * thin));
    p.drawPath(grin);
    p.save();
    p.setClipPath(grin);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x7b, 0x8a));
    p.drawEllipse(QPointF(128, 160), 24, 14);
    p.restore();

    // Blush.
    if (size >= 32) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0x6f, 0x8a, 110));
        p.drawEllipse(QPointF(70, 130), 14, 8);
        p.drawEllipse(QPointF(186, 130), 14, 8);
    }

    // The caption strip: white with a black edge, two "words" on it.
    const QRectF strip(30, 200, 196, 34);
    p.setBrush(Qt::white);
    p.setPen(inkPen(4 * thin));
    p.drawRoundedRect(strip, 8, 8);
    p.setPen(inkPen(7 * thin));
    p.drawLine(QPointF(52, 217), QPointF(118, 217));
    p.drawLine(QPointF(138, 217), QPointF(204, 217));
}

}  // namespace

int main(int argc, char** argv) {
    // Drawn in memory: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_icon <hicolor folder> <icon name>\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(size / 256.0, size / 256.0);
            drawIcon(p, size);
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        QDir().mkpath(dir);
        const QString file = dir + "/" + name + ".png";
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "app_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
