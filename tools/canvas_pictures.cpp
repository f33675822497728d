// Draws the two pictures the canvas embeds: the notice placed by the first
// asset click of a run (400 x 400) and the picture of the rotation handle
// (25 x 25). Run: tool_canvas_pictures <output folder>; the output is
// committed under resources/canvas/.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>

namespace {

QFont cjkFont(int pixelSize, bool bold = false) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    // Sizes are in pixels, not points, so the text fits its fixed boxes whatever the screen's
    // resolution. Qt substitutes another font when this family is not installed, which changes the
    // picture.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// A mug with a grinning face on it: the program's logo.
void drawLogo(QPainter& p, const QRectF& r) {
    const QColor blue(0x2a, 0x78, 0xd4), dark(0x1d, 0x3b, 0x63);
    p.setPen(QPen(dark, 6));
    p.setBrush(Qt::NoBrush);
    // The cup leaves room in `r` for the handle on the right and some steam on top. For the
    // notice's (130, 40, 150, 150) it starts at (130, 58) and measures 111 x 132.
    const QRectF body(r.left(), r.top() + r.height() * 0.12, r.width() * 0.74, r.height() * 0.88);
    // Handle on the right.
    p.drawEllipse(QRectF(body.right() - body.width() * 0.18, body.top() + body.height() * 0.22, body.width() * 0.5,
                         body.height() * 0.46));
    // The handle is a whole ellipse overlapping the cup; filling the cup afterwards hides the part
    // inside it, so this order matters.
    p.setBrush(blue);
    QPainterPath cup;
    cup.addRoundedRect(body, 18, 18);
    p.drawPath(cup);
    // Steam.
    p.setPen(QPen(QColor(0x9c, 0xb8, 0xd8), 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        // The wisps stand at 25, 50 and 75 percent of the cup's width. Their heights are fixed
        // pixels and do not scale with `r`: they end 44 above the cup, which for the notice is y =
        // 14, above the top of `r`, so callers must leave space there.
        const double x = body.left() + body.width() * (0.25 + 0.25 * i);
        QPainterPath s(QPointF(x, body.top() - 6));
        s.cubicTo(QPointF(x - 12, body.top() - 20), QPointF(x + 12, body.top() - 30), QPointF(x, body.top() - 44));
        p.setBrush(Qt::NoBrush);
        p.drawPath(s);
    }
    // Face.
    const QPointF c = body.center();
    // The face is measured in tenths of the cup's width from its centre, so it scales with the
    // cup.
    const double u = body.width() / 10.0;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c + QPointF(-2.2 * u, -1.6 * u), 1.3 * u, 1.3 * u);
    p.drawEllipse(c + QPointF(2.2 * u, -1.6 * u), 1.3 * u, 1.3 * u);
    p.setBrush(dark);
    // Both pupils sit 0.3 right and 0.2 below the middle of their eye, so the eyes look the same
    // way.
    p.drawEllipse(c + QPointF(-1.9 * u, -1.4 * u), 0.6 * u, 0.6 * u);
    p.drawEllipse(c + QPointF(2.5 * u, -1.4 * u), 0.6 * u, 0.6 * u);
    QPainterPath mouth;
    mouth.moveTo(c + QPointF(-3.0 * u, 0.6 * u));
    // The curve is only pulled towards its control point: it reaches 2.6 units below the centre,
    // not 4.6. Closing the path gives the mouth its straight upper edge.
    mouth.quadTo(c + QPointF(0, 4.6 * u), c + QPointF(3.0 * u, 0.6 * u));
    mouth.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(mouth);
}

QImage notice() {
    QImage img(400, 400, QImage::Format_ARGB32);
    img.fill(QColor(0xf4, 0xf8, 0xff));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(0x4a, 0xa3, 0xff), 8));
    p.setBrush(Qt::NoBrush);
    // The 8 px pen is centred on this outline, so the border covers 2 to 10 px from each edge of
    // the picture.
    p.drawRoundedRect(QRectF(6, 6, 388, 388), 24, 24);

    // Changes the painter's pen and brush without restoring them; the text below sets its own pen.
    drawLogo(p, QRectF(130, 40, 150, 150));

    p.setPen(QColor(0x1d, 0x3b, 0x63));
    p.setFont(cjkFont(40, true));
    // The text boxes are stacked by hand without overlapping, the last ending at y = 380, above
    // the border. A larger font needs its box and those below it moved.
    p.drawText(QRectF(0, 200, 400, 52), Qt::AlignCenter, QStringLiteral("Mugsmith"));
    p.setFont(cjkFont(24, true));
    p.setPen(QColor(0x2a, 0x78, 0xd4));
    p.drawText(QRectF(0, 258, 400, 36), Qt::AlignCenter, QString::fromUtf8("本软件及全部素材永久免费"));
    p.setFont(cjkFont(16));
    p.setPen(QColor(0x40, 0x48, 0x58));
    p.drawText(QRectF(20, 300, 360, 26), Qt::AlignCenter, QString::fromUtf8("随意使用、随意分享，请勿付费购买"));
    p.drawText(QRectF(20, 328, 360, 26), Qt::AlignCenter,
               QStringLiteral("Free program, free pictures: use and share them."));
    p.setFont(cjkFont(14));
    p.setPen(QColor(0x80, 0x88, 0x98));
    p.drawText(QRectF(20, 358, 360, 22), Qt::AlignCenter, QString::fromUtf8("再点一次素材，就开始创作吧"));
    p.end();
    return img;
}

QImage rotateHandle() {
    QImage img(25, 25, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1e, 0x6f, 0xff));
    // The disc and the ring below share the centre (12.5, 12.5); the half-pixel inset keeps the
    // disc's edge inside the image.
    p.drawEllipse(QRectF(0.5, 0.5, 24, 24));
    // Most of a circle, clockwise, ending in an arrow head.
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(6.5, 6.5, 12, 12);
    // From the left, over the top and round to the bottom, where the head
    // points on, to the left.
    p.drawArc(ring, 180 * 16, -250 * 16);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from the right, so the negative span
    // runs clockwise from 180 to -70 degrees, 20 short of the bottom. The head covers that
    // stretch, with its tip at (6.5, 18.5).
    const QPointF end(ring.center().x() - 1.5, ring.bottom());
    QPainterPath head;
    head.moveTo(end + QPointF(-4.5, 0));
    head.lineTo(end + QPointF(1, -4.2));
    head.lineTo(end + QPointF(1, 4.2));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);
    p.end();
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is read when the application object is built, so this must come first. It lets
    // the tool run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The output folder must exist, as save() does not create it. If the notice cannot be written,
    // the handle is not attempted.
    const bool ok = notice().save(dir + "/notice.png", "PNG") && rotateHandle().save(dir + "/rotate_handle.png", "PNG");
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
