/*
 * Paints the skin's strips, frames and button glyphs into new images of the size asked for. Each
 * function stands alone and keeps no state, sharing just the colours and fonts of the skin theme.
 * Some positions and margins are fixed pixel values, so those drawings do not scale with the
 * image.
 */
#include "platform/skin/SkinArt.h"

#include "platform/skin/SkinTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace skinart {

QImage titleStrip(int width, int height, const QString& title) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, skin::kStripTop);
    g.setColorAt(1, skin::kStripBottom);
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    // A round face as the program's mark.
    p.setBrush(QColor(255, 214, 90));
    p.setPen(QPen(QColor(120, 80, 20), 2));
    p.drawEllipse(QRectF(14, 8, 40, 40));
    p.setBrush(QColor(60, 40, 20));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(25, 20, 5, 7));
    p.drawEllipse(QRectF(38, 20, 5, 7));
    p.setPen(QPen(QColor(60, 40, 20), 2));
    // Angles are in sixteenths of a degree, anticlockwise from three o'clock. Starting at 200 and
    // sweeping 140 degrees draws the lower part of the ellipse, a smile.
    p.drawArc(QRectF(23, 22, 22, 16), 200 * 16, 140 * 16);
    p.setPen(Qt::white);
    p.setFont(skin::yaheiFont(16, true));
    // Starts 10 pixels right of the face, whose outline box ends at 54, and gives the title 180
    // pixels.
    p.drawText(QRect(64, 0, 180, height), Qt::AlignVCenter | Qt::AlignLeft, title);
    return img;
}

QImage bottomStrip(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, skin::kStripBottom);
    g.setColorAt(1, skin::kStripTop.darker(130));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 0, width, 0);
    return img;
}

QImage canvasFrame(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the area outside the rounded corners is not painted
    // below.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(skin::kAccent, 3));
    p.setBrush(QColor(255, 255, 255));
    // The pen is centred on the outline, so an inset of half its 3 pixels keeps the stroke inside
    // the image.
    p.drawRoundedRect(QRectF(1.5, 1.5, width - 3, height - 3), 6, 6);
    return img;
}

QImage messageBox(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(img.rect(), QColor(0xf4, 0xf7, 0xfb));
    const int band = 42;
    QLinearGradient g(0, 0, 0, band);
    g.setColorAt(0, skin::kStripTop);
    g.setColorAt(1, skin::kStripBottom);
    p.fillRect(QRect(0, 0, width, band), g);
    p.setPen(Qt::white);
    p.setFont(skin::yaheiFont(11, true));
    // Beginning at 16 with a width of width - 100 leaves 84 pixels free at the right end of the
    // band.
    p.drawText(QRect(16, 0, width - 100, band), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8("温馨提示"));
    p.setPen(QPen(skin::kStripBottom, 2));
    p.setBrush(Qt::NoBrush);
    // Drawn last so that the border also runs over the title band.
    p.drawRect(QRectF(1, 1, width - 2, height - 2));
    return img;
}

QImage glyphButton(const QString& kind, int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width / 2.0, height / 2.0);
    // Scales the glyph by the shorter side: a 40 by 30 button gives r = 6.6, and the pen stays at
    // its minimum of 1.5.
    const double r = std::min(width, height) * 0.22;
    p.setPen(QPen(Qt::white, std::max(1.5, r / 5), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // A kind that matches none of the branches leaves the image fully transparent.
    if (kind == "close") {
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    } else if (kind == "minimise") {
        p.drawLine(c + QPointF(-r, r * 0.6), c + QPointF(r, r * 0.6));
    } else if (kind == "settings") {
        p.drawEllipse(c, r * 0.45, r * 0.45);
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(i * 45);
            // The point is rotated first and then moved to the centre, giving eight teeth 45
            // degrees apart that cross the ring drawn at 0.8 r.
            p.drawLine(t.map(QPointF(0, r * 0.75)), t.map(QPointF(0, r * 1.1)));
        }
        p.drawEllipse(c, r * 0.8, r * 0.8);
    } else if (kind == "group") {
        p.setPen(QPen(QColor(255, 255, 255, 170), 1.5));
        p.setBrush(QColor(255, 255, 255, 40));
        // A corner radius of half the height makes a pill shape. The fixed insets need an image
        // wider than 20 and higher than 24.
        p.drawRoundedRect(QRectF(10, 12, width - 20, height - 24), (height - 24) / 2.0, (height - 24) / 2.0);
        p.setPen(Qt::white);
        p.setFont(skin::yaheiFont(11, true));
        p.drawText(img.rect(), Qt::AlignCenter, QString::fromUtf8("加入交流群"));
    }
    return img;
}

}  // namespace skinart
