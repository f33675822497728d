// Draws the starter asset pack: cartoon bodies (with an empty head to put a
// face on, and with a face of their own) and faces, as transparent PNGs, a
// few moving faces and moving bodies (whose head nods, shakes, bobs or is
// patted) as transparent animated GIFs, and the bodies' template files
// (names and search tags; face places for the bodies that have a face).
// Usage: starter_pack <output cache folder>
// Run by tools/make-starter-pack; its output is committed under starter/.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include "export/GifEncoder.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Bodies are 560 x 600: at 650 per-mille they fill most of the 400 x 400
// canvas. Every head sits at the same place, sized so that a 240 x 240 face
// at 300 per-mille (72 px) fits inside it at that zoom.
constexpr int kBodyW = 560, kBodyH = 600;
const QPointF kHead(280, 122);
// The vertical radius. Heads are drawn 6 wider to each side, so the outline is 156 x 144.
constexpr double kHeadR = 72;
constexpr int kFace = 240;

const QColor kInk(0x2b, 0x22, 0x1c);

// Each value of these three enums has its own case in drawFace; a new value draws nothing until a
// case is added there.
enum class Eyes { Dots, HappyArcs, Wide, Tired, Crosses, Spiral, Stars };
enum class Brows { None, Angry, Worried };
enum class Mouth { Smile, Grin, Frown, Flat, O, Wavy, Teeth, Cat };
// Bit flags, joined with | in FaceStyle::extras, so a new one needs the next free bit (64).
// RedFace only colours the disc and has no effect on a face drawn without it.
enum Extra { NoExtra = 0, Blush = 1, Sweat = 2, Tears = 4, AngerMark = 8, Gloom = 16, RedFace = 32 };

// The tables in main fill this by position, so the order of the fields matters.
struct FaceStyle {
    Eyes eyes;
    Brows brows;
    Mouth mouth;
    int extras;
};

// The width is in the painter's current units and scales with it: a 7 wide line of a face shrinks
// to about 4 when the face is drawn on a body's head.
QPen inkPen(double w) { return QPen(kInk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A face in a 240 x 240 box: a round face with its features.
void drawFace(QPainter& p, const FaceStyle& s, bool withDisc = true) {
    // The features are painted from back to front: disc, brows, eyes, mouth, extras. The save and
    // the restore at the end keep pens, brushes and the mouth's clip from reaching the caller.
    p.save();
    const QPointF c(120, 122);
    if (withDisc) {
        QRadialGradient g(c - QPointF(30, 30), 140);
        g.setColorAt(0, (s.extras & RedFace) ? QColor(0xff, 0xd0, 0xc0) : QColor(0xff, 0xfb, 0xf2));
        g.setColorAt(1, (s.extras & RedFace) ? QColor(0xf6, 0x9a, 0x8a) : QColor(0xf3, 0xe6, 0xd2));
        p.setBrush(g);
        p.setPen(inkPen(6));
        p.drawEllipse(c, 110, 108);
    }
    p.setBrush(Qt::NoBrush);
    const QPointF le(82, 104), re(158, 104);

    // y grows downwards, so angry brows have their inner ends lower (86 against 68) and worried
    // ones higher (66 against 80).
    p.setPen(inkPen(7));
    switch (s.brows) {
        case Brows::Angry:
            p.drawLine(QPointF(55, 68), QPointF(100, 86));
            p.drawLine(QPointF(185, 68), QPointF(140, 86));
            break;
        case Brows::Worried:
            p.drawLine(QPointF(58, 80), QPointF(100, 66));
            p.drawLine(QPointF(182, 80), QPointF(140, 66));
            break;
        case Brows::None: break;
    }

    for (const QPointF& e : {le, re}) {
        switch (s.eyes) {
            case Eyes::Dots:
                p.setPen(Qt::NoPen);
                p.setBrush(kInk);
                p.drawEllipse(e, 11, 13);
                p.setBrush(Qt::white);
                p.drawEllipse(e + QPointF(-4, -5), 3.5, 3.5);
                break;
            case Eyes::HappyArcs:
                p.setPen(inkPen(8));
                p.setBrush(Qt::NoBrush);
                // Qt counts arc angles in sixteenths of a degree, anticlockwise from three
                // o'clock. From 20 over 140 degrees is the upper arc, used for happy eyes and the
                // frown; from 200 over 140 is the lower one, used for the smile and the bags under
                // tired eyes.
                p.drawArc(QRectF(e.x() - 20, e.y() - 10, 40, 32), 20 * 16, 140 * 16);
                break;
            case Eyes::Wide:
                p.setPen(inkPen(5));
                p.setBrush(Qt::white);
                p.drawEllipse(e, 22, 24);
                p.setPen(Qt::NoPen);
                p.setBrush(kInk);
                p.drawEllipse(e + QPointF(0, 3), 10, 11);
                p.setBrush(Qt::white);
                p.drawEllipse(e + QPointF(-3, -2), 3, 3);
                break;
            case Eyes::Tired:
                p.setPen(inkPen(7));
                p.drawLine(e + QPointF(-20, 0), e + QPointF(20, 0));
                p.setPen(inkPen(4));
                p.drawArc(QRectF(e.x() - 18, e.y() - 4, 36, 18), 200 * 16, 140 * 16);
                break;
            case Eyes::Crosses:
                p.setPen(inkPen(7));
                p.drawLine(e + QPointF(-14, -14), e + QPointF(14, 14));
                p.drawLine(e + QPointF(-14, 14), e + QPointF(14, -14));
                break;
            case Eyes::Spiral: {
                QPainterPath path;
                // 61 points wind outwards from radius 1 to 20.2 over 21 radians, a little more
                // than three turns. No brush may be set here, or drawPath would fill the curl; the
                // empty one from before the brows is still in place.
                for (int i = 0; i <= 60; ++i) {
                    const double a = i * 0.35, r = 1 + i * 0.32;
                    const QPointF pt = e + QPointF(r * std::cos(a), r * std::sin(a));
                    if (i == 0) path.moveTo(pt); else path.lineTo(pt);
                }
                p.setPen(inkPen(4));
                p.drawPath(path);
                break;
            }
            case Eyes::Stars: {
                QPainterPath star;
                for (int i = 0; i < 10; ++i) {
                    // Ten corners 36 degrees apart, starting straight up. Even ones lie at radius
                    // 22 and odd ones at 9, which makes five points.
                    const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 9 : 22;
                    const QPointF pt = e + QPointF(r * std::cos(a), r * std::sin(a));
                    if (i == 0) star.moveTo(pt); else star.lineTo(pt);
                }
                star.closeSubpath();
                p.setPen(inkPen(3));
                p.setBrush(QColor(0xff, 0xc8, 0x2e));
                p.drawPath(star);
                break;
            }
        }
    }

    const QPointF m(120, 168);
    // The eyes leave their own pen and brush behind; without this reset the wavy mouth would be
    // filled with the last eye's colour.
    p.setPen(inkPen(7));
    p.setBrush(Qt::NoBrush);
    switch (s.mouth) {
        case Mouth::Smile: p.drawArc(QRectF(m.x() - 34, m.y() - 30, 68, 44), 200 * 16, 140 * 16); break;
        case Mouth::Grin: {
            QPainterPath d;
            d.moveTo(m + QPointF(-44, -12));
            d.cubicTo(m + QPointF(-40, 44), m + QPointF(40, 44), m + QPointF(44, -12));
            d.closeSubpath();
            p.setBrush(QColor(0x8a, 0x1f, 0x2a));
            p.setPen(inkPen(6));
            p.drawPath(d);
            // The tongue is an ellipse larger than the space for it, so it is cut to the shape of
            // the mouth.
            p.setClipPath(d);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xff, 0x7b, 0x8a));
            p.drawEllipse(m + QPointF(0, 30), 26, 16);
            // Clipping must end here, or the extras drawn next would show only inside the mouth.
            p.setClipping(false);
            break;
        }
        case Mouth::Frown: p.drawArc(QRectF(m.x() - 32, m.y() - 4, 64, 40), 20 * 16, 140 * 16); break;
        case Mouth::Flat: p.drawLine(m + QPointF(-26, 4), m + QPointF(26, 4)); break;
        case Mouth::O:
            p.setBrush(QColor(0x8a, 0x1f, 0x2a));
            p.setPen(inkPen(6));
            p.drawEllipse(m + QPointF(0, 4), 15, 19);
            break;
        case Mouth::Wavy: {
            QPainterPath w;
            w.moveTo(m + QPointF(-36, 4));
            // Four curves, each 18 wide, run from -36 to 36. Their control points lie 12 above and
            // 12 below the line at 4 in turn, which gives the wave.
            for (int i = 0; i < 4; ++i)
                w.quadTo(m + QPointF(-27 + i * 18, i % 2 ? 16 : -8), m + QPointF(-18 + i * 18, 4));
            p.drawPath(w);
            break;
        }
        case Mouth::Teeth: {
            const QRectF r(m.x() - 40, m.y() - 12, 80, 34);
            p.setBrush(Qt::white);
            p.setPen(inkPen(6));
            p.drawRoundedRect(r, 10, 10);
            p.setPen(inkPen(3));
            p.drawLine(QPointF(r.left() + 4, r.center().y()), QPointF(r.right() - 4, r.center().y()));
            // Four dividers, 16 apart, split the 80 wide mouth into five teeth.
            for (int i = 1; i < 5; ++i) p.drawLine(QPointF(r.left() + i * 16, r.top()), QPointF(r.left() + i * 16, r.bottom()));
            break;
        }
        case Mouth::Cat: {
            // Two lower half-ellipses that meet at the mouth's centre.
            p.drawArc(QRectF(m.x() - 30, m.y() - 16, 30, 26), 180 * 16, 180 * 16);
            p.drawArc(QRectF(m.x(), m.y() - 16, 30, 26), 180 * 16, 180 * 16);
            break;
        }
    }

    p.setPen(Qt::NoPen);
    if (s.extras & Blush) {
        p.setBrush(QColor(0xff, 0x6f, 0x8a, 110));
        p.drawEllipse(QPointF(52, 146), 20, 11);
        p.drawEllipse(QPointF(188, 146), 20, 11);
    }
    if (s.extras & Sweat) {
        QPainterPath drop;
        drop.moveTo(196, 40);
        drop.cubicTo(214, 70, 220, 86, 204, 92);
        drop.cubicTo(188, 96, 182, 78, 196, 40);
        p.setBrush(QColor(0x7c, 0xc8, 0xff));
        // The cheeks above are drawn without an outline, so the drop sets a pen of its own.
        p.setPen(inkPen(3));
        p.drawPath(drop);
    }
    if (s.extras & Tears) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5a, 0xb4, 0xff, 220));
        // Each stream starts 14 below the eye's centre and is 70 long, drawn over eyes and mouth
        // because it comes after them.
        p.drawRoundedRect(QRectF(le.x() - 8, le.y() + 14, 16, 70), 8, 8);
        p.drawRoundedRect(QRectF(re.x() - 8, re.y() + 14, 16, 70), 8, 8);
    }
    if (s.extras & AngerMark) {
        p.setPen(QPen(QColor(0xe5, 0x24, 0x2c), 7, Qt::SolidLine, Qt::RoundCap));
        const QPointF a(190, 44);
        for (int i = 0; i < 4; ++i) {
            p.save();
            p.translate(a);
            // Four arcs, at 45, 135, 225 and 315 degrees. Each is the half of its circle nearest
            // to the mark's centre, so they curve inwards and open outwards.
            p.rotate(45 + i * 90);
            p.drawArc(QRectF(6, -8, 16, 16), 90 * 16, 180 * 16);
            p.restore();
        }
    }
    if (s.extras & Gloom) {
        p.setPen(QPen(QColor(0x4a, 0x5f, 0xc8, 200), 5, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 5; ++i) p.drawLine(QPointF(70 + i * 25, 28), QPointF(70 + i * 25, 62 + (i % 2) * 12));
    }
    p.restore();
}

// Panda: a near-white head; Bean: a head drawn in one flat colour; Cat and
// Dog: a see-through head.
enum class Look { Panda, Bean, Cat, Dog };

// How a moving body's head (and body) differ from standing still in one
// frame: the head shifted and turned about its centre, the whole figure
// shifted, and a hand that pats the head from above.
struct Motion {
    // Added to the head's place, and also to the patting hand's, so the two stay in touch.
    QPointF head;
    // In degrees, clockwise when positive.
    double headAngle = 0;
    // Moves all that drawBody paints, the head and a patting hand included.
    QPointF figure;
    bool pat = false;
    // The hand's sideways distance from the middle of the head; read only when `pat` is set.
    double patX = 0;
};

// Joints in the pixels of the 560 x 600 picture, with L on the left as seen by the viewer. main
// fills them by position, and `sign` comes last so that the other poses can leave it out.
struct Pose {
    QPointF elbowL, handL, elbowR, handR;
    QPointF kneeL, footL, kneeR, footR;
    bool sign = false;  // holds a sign in front of the chest
};

// Strokes the same bent line twice, first in ink and 12 wider, then in the fill colour, which
// leaves an outline of 6 on both sides. An arm of width 34 is thus 46 wide in all.
void limb(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& c, const QColor& fill, double w) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, w + 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(fill, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// Leaves its pen and brush set on the painter, so code that draws after it has to choose its own.
void blob(QPainter& p, const QPointF& c, double rx, double ry, const QColor& fill) {
    p.setPen(inkPen(6));
    p.setBrush(fill);
    p.drawEllipse(c, rx, ry);
}

// Paints one figure from back to front on a transparent picture: legs, feet, torso, arms, head,
// then a patting hand. With a null `face` the head stays empty. The default `motion` changes
// nothing, so stills and the frames of moving bodies share this one drawing.
QImage drawBody(Look look, const Pose& pose, const QColor& shirt, const FaceStyle* face, const Motion& motion = {}) {
    QImage img(kBodyW, kBodyH, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(motion.figure);

    const bool panda = look == Look::Panda;
    const bool clearHead = look == Look::Cat || look == Look::Dog;
    const QColor fur = look == Look::Cat ? QColor(0xf5, 0xa0, 0x4a) : QColor(0xb0, 0x7a, 0x4a);
    // Cat and dog have one fur colour all over, the panda has dark limbs on a pale body, and the
    // bean is yellow throughout.
    const QColor skin = panda ? QColor(0xfd, 0xfd, 0xfb) : clearHead ? fur : QColor(0xff, 0xd8, 0x5c);
    const QColor limbs = panda ? QColor(0x26, 0x26, 0x2a) : skin;
    // Fixed for all poses: a pose moves only elbows, hands, knees and feet.
    const QPointF shoulderL(222, 236), shoulderR(338, 236), hipL(252, 408), hipR(308, 408);

    // Legs, then the torso over their tops, then arms, head last.
    limb(p, hipL, pose.kneeL, pose.footL, limbs, 40);
    limb(p, hipR, pose.kneeR, pose.footR, limbs, 40);
    blob(p, pose.footL + QPointF(-10, 4), 30, 16, panda || clearHead ? limbs : QColor(0x6a, 0x4a, 0x3a));
    blob(p, pose.footR + QPointF(10, 4), 30, 16, panda || clearHead ? limbs : QColor(0x6a, 0x4a, 0x3a));

    QPainterPath torso;
    torso.addRoundedRect(QRectF(202, 196, 156, 236), 70, 80);
    p.setPen(inkPen(7));
    // The panda wears no shirt; its shirt colour appears only as the half-clear belly patch below.
    p.setBrush(panda ? skin : shirt);
    p.drawPath(torso);
    if (panda) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(shirt.red(), shirt.green(), shirt.blue(), 150));
        p.drawEllipse(QPointF(280, 330), 44, 56);  // belly patch
    } else {
        p.setPen(inkPen(5));
        p.drawLine(QPointF(280, 220), QPointF(280, 420));
        p.setBrush(kInk);
        for (int y : {260, 310, 360}) p.drawEllipse(QPointF(292, y), 4, 4);
    }

    if (pose.sign) {
        limb(p, shoulderL, pose.elbowL, pose.handL, limbs, 34);
        limb(p, shoulderR, pose.elbowR, pose.handR, limbs, 34);
        const QRectF board(150, 286, 260, 130);
        p.setPen(inkPen(6));
        // The board covers the arms drawn just before it. The hands follow after the text, so they
        // lie on top and seem to hold the board.
        p.setBrush(QColor(0xff, 0xf7, 0xe0));
        p.drawRoundedRect(board, 12, 12);
        p.setPen(inkPen(6));
        // Qt puts another font in place of one that is not installed, so the lettering depends on
        // the machine that runs this. The size is in pixels and does not change with the screen's
        // DPI.
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPixelSize(62);
        f.setBold(true);
        p.setFont(f);
        p.drawText(board, Qt::AlignCenter, QString::fromUtf8("在吗？"));
        blob(p, pose.handL, 22, 22, limbs);
        blob(p, pose.handR, 22, 22, limbs);
    } else {
        limb(p, shoulderL, pose.elbowL, pose.handL, limbs, 34);
        limb(p, shoulderR, pose.elbowR, pose.handR, limbs, 34);
        blob(p, pose.handL, 22, 22, limbs);
        blob(p, pose.handR, 22, 22, limbs);
    }

    p.save();
    // Together the three calls turn the head about its own centre and then shift it; a bare rotate
    // would swing it round the picture's corner. Ears, face and outline are drawn inside this
    // transform and move as one.
    p.translate(kHead + motion.head);
    p.rotate(motion.headAngle);
    p.translate(-kHead);
    switch (look) {
        case Look::Panda:
            // The ears go first in each look, so that the head drawn later covers their inner
            // parts.
            blob(p, kHead + QPointF(-60, -56), 28, 28, limbs);
            blob(p, kHead + QPointF(60, -56), 28, 28, limbs);
            break;
        case Look::Bean:
            p.setPen(inkPen(6));
            p.drawLine(kHead + QPointF(0, -kHeadR), kHead + QPointF(10, -kHeadR - 30));
            blob(p, kHead + QPointF(12, -kHeadR - 36), 10, 10, QColor(0xff, 0x6f, 0x8a));
            break;
        case Look::Cat:
            // `side` mirrors one drawing: -1 gives the left ear and 1 the right.
            for (int side : {-1, 1}) {
                QPainterPath ear;
                ear.moveTo(kHead + QPointF(side * 70, -26));
                ear.lineTo(kHead + QPointF(side * 62, -100));
                ear.lineTo(kHead + QPointF(side * 14, -64));
                ear.closeSubpath();
                p.setPen(inkPen(6));
                p.setBrush(fur);
                p.drawPath(ear);
            }
            break;
        case Look::Dog:
            for (int side : {-1, 1}) {
                p.save();
                p.translate(kHead + QPointF(side * 74, 0));
                // The ear on the right turns anticlockwise and the one on the left clockwise, so
                // their lower ends swing away from the head.
                p.rotate(side * -18);
                blob(p, QPointF(0, 0), 22, 52, QColor(0x7a, 0x50, 0x30));
                p.restore();
            }
            break;
    }
    if (clearHead) {
        // The head is a see-through hole in its outline.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::transparent);
        p.drawEllipse(kHead, kHeadR + 6, kHeadR);
        // Back to normal blending before the outline, which is to lie on top of the picture.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(inkPen(6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(kHead, kHeadR + 6, kHeadR);
        if (face) {
            // A face of its own needs a face to be drawn on.
            p.setBrush(QColor(0xff, 0xf3, 0xe0));
            p.drawEllipse(kHead, kHeadR + 6, kHeadR);
        }
    } else {
        blob(p, kHead, kHeadR + 6, kHeadR, skin);
    }

    if (face) {
        // A face of its own, the same drawing as the face pack at head size.
        p.save();
        // 136 / 240, about 0.57: the 240 box is fitted to the head's height with 4 to spare above
        // and below, and the shift in the next line puts its middle on kHead.
        const double scale = (kHeadR * 2 - 8) / double(kFace);
        p.translate(kHead - QPointF(120 * scale, 120 * scale));
        p.scale(scale, scale);
        // No disc, since the head already drawn takes its place.
        drawFace(p, *face, false);
        p.restore();
    }
    // Ends the head's transform: the patting hand follows the head's shift through its own sum
    // below, but does not turn with it.
    p.restore();

    if (motion.pat) {
        // Someone else's arm from the top right, its hand on the head.
        const QPointF hand = kHead + motion.head + QPointF(motion.patX, -kHeadR - 16);
        // The arm starts at (580, -40), outside the picture, so its round end is never seen.
        limb(p, QPointF(kBodyW + 20, -40), hand + QPointF(60, -60), hand, QColor(0xff, 0xe0, 0xc4), 30);
        blob(p, hand, 24, 18, QColor(0xff, 0xe0, 0xc4));
    }
    // Painting has to be over before the picture is handed to the caller.
    p.end();
    return img;
}

// A face; for a moving face's frame, made a little smaller (room to shake
// within the picture), shifted and turned about its centre.
QImage drawFacePicture(const FaceStyle& s, bool moving = false, QPointF shift = {}, double degrees = 0) {
    QImage img(kFace, kFace, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (moving) {
        // Read from the last call up: centre on the origin, turn, shrink, then move back with the
        // shift. At 0.94 the 240 box becomes 225.6, which leaves about 7 on each side; the shifts
        // in main go up to 6.
        p.translate(QPointF(kFace / 2.0, kFace / 2.0) + shift);
        p.scale(0.94, 0.94);
        p.rotate(degrees);
        p.translate(-kFace / 2.0, -kFace / 2.0);
    }
    drawFace(p, s);
    p.end();
    return img;
}

// Creates the folders on the way. A short write counts as a failure, which is printed here and
// returned, so the caller can carry on with the other files.
bool saveText(const QByteArray& text, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool save(const QImage& img, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The 9 is Qt's quality number, where low values ask for smaller files; PNG loses no detail
    // either way.
    if (!img.save(path, "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

struct MovingFrame {
    QImage picture;
    int delayMs;
};

// `frames` must not be empty, and its pictures should share one size, as the first one sets the
// size of the whole animation.
bool saveMoving(const std::vector<MovingFrame>& frames, const QString& path) {
    std::vector<QImage> pictures;
    std::vector<int> delays;
    for (const MovingFrame& f : frames) {
        pictures.push_back(f.picture);
        delays.push_back(f.delayMs);
    }
    gifout::Animation a;
    a.width = frames.front().picture.width();
    a.height = frames.front().picture.height();
    // Holds `pictures` by reference, so that vector must outlive the call to encode.
    a.frame = [&pictures](int k) { return pictures[static_cast<size_t>(k)]; };
    a.delaysMs = delays;
    a.keepTransparency = true;
    const QByteArray bytes = gifout::encode(a);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An empty result means the encoding failed. It is tested first, so an existing file is not
    // opened and emptied in that case.
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

// Writes the bodies of each category with their templates.json, then the still faces, then two
// moving ones. A file that fails does not stop the run; it only turns the exit code into 1. The
// application object is needed for the text on the sign.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Tested after QGuiApplication is made, because that takes Qt's own options out of argc.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <cache folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);

    // The position in this list is what ties things together: shirts, poseNames and poseTags are
    // read with the same index, and MovingBody::pose points into it. A pose put in the middle
    // shifts them all.
    const std::vector<Pose> poses = {
        // standing, arms down
        {{190, 318}, {182, 398}, {370, 318}, {378, 398}, {250, 500}, {246, 578}, {310, 500}, {314, 578}},
        // waving
        {{190, 318}, {182, 398}, {418, 188}, {452, 96}, {250, 500}, {246, 578}, {310, 500}, {314, 578}},
        // both arms up
        {{150, 176}, {118, 88}, {410, 176}, {442, 88}, {240, 500}, {226, 578}, {320, 500}, {334, 578}},
        // hands on hips
        {{146, 300}, {222, 372}, {414, 300}, {338, 372}, {236, 500}, {220, 578}, {324, 500}, {340, 578}},
        // pointing at you, walking
        {{186, 320}, {196, 400}, {428, 252}, {520, 232}, {232, 494}, {196, 570}, {320, 496}, {354, 574}},
        // holding a sign
        {{168, 300}, {178, 346}, {392, 300}, {382, 346}, {250, 500}, {246, 578}, {310, 500}, {314, 578}, true},
    };
    const std::vector<QColor> shirts = {QColor(0x5b, 0xa8, 0xff), QColor(0xff, 0x8a, 0x65), QColor(0x7c, 0xd6, 0x8f),
                                        QColor(0xc3, 0x8b, 0xff), QColor(0xff, 0xc1, 0x4d), QColor(0x4d, 0xd0, 0xe1)};
    // Goes with faceTags by index.
    const FaceStyle haveFaces[] = {
        {Eyes::HappyArcs, Brows::None, Mouth::Grin, Blush},
        {Eyes::Dots, Brows::Angry, Mouth::Teeth, AngerMark},
        {Eyes::Tired, Brows::Worried, Mouth::Flat, Sweat},
    };

    bool ok = true;
    // What each pose is called and found by.
    const char* poseNames[] = {"站着", "挥手", "举手", "叉腰", "指着你", "举牌"};
    const char* poseTags[] = {"看着你 静静", "你好 挥手 嗨", "投降 欢呼 耶", "叉腰 得意 哼", "就是你 指 你",
                              "在吗 举牌 有人吗"};
    const char* faceTags[] = {"开心 笑", "生气 咬牙", "无语 累"};
    // One moving body. Its frames all start from the same pose and differ only by what `motion`
    // returns.
    struct MovingBody {
        const char* name;
        const char* tags;
        int pose;
        int frames;
        int delayMs;
        // A plain function pointer, so the lambdas below cannot capture anything. It is called
        // with frames 0 to frames - 1 and should be back at its start at `frames`, so that the
        // loop closes without a jump.
        Motion (*motion)(int frame, int frames);
    };
    struct BodyCategory {
        const char* name;
        Look look;
        const char* style;  // of faces cut from photos for it
        std::vector<MovingBody> moving;
    };
    const std::vector<BodyCategory> categories = {
        {"熊猫人", Look::Panda, "ink",
         {{"拍桌", "拍桌 生气 砸", 2, 8, 90, [](int f, int n) {
               // The head bobs down hard and back, twice a loop.
               Motion m;
               // With 8 frames the head drops by 0, 8.5, 12, 8.5 and is back at 0 in frame 4, then
               // does it again.
               m.head = QPointF(0, 12 * std::abs(std::sin(M_PI * f / (n / 2.0))));
               return m;
           }}}},
        {"豆豆人", Look::Bean, "colour",
         {{"点头", "点头 好的 嗯嗯", 0, 8, 90,
           [](int f, int n) {
               Motion m;
               const double s = std::sin(M_PI * f / n);
               // The square makes the nod start and end gently: in 8 frames the head is 7 down at
               // frame 2, 14 at frame 4 and 7 at frame 6.
               m.head = QPointF(0, 14 * s * s);
               m.headAngle = 0;
               return m;
           }},
          {"弹跳", "开心 蹦 跳", 2, 8, 80, [](int f, int n) {
               Motion m;
               // Negative y is up. The figure leaves the ground fast and is highest, at 28, in
               // frame 4 of 8.
               m.figure = QPointF(0, -28 * std::abs(std::sin(M_PI * f / n)));
               return m;
           }}}},
        {"猫猫人", Look::Cat, "grey",
         {{"摇头", "摇头 不要 不", 3, 10, 70, [](int f, int n) {
               Motion m;
               const double s = std::sin(2 * M_PI * f / n);
               // Shift and turn share one sine, so the head leans the way it moves: in frame 2 of
               // 10 it is 15.2 to the right and turned by 11.4 degrees.
               m.head = QPointF(16 * s, 0);
               m.headAngle = 12 * s;
               return m;
           }}}},
        {"狗狗人", Look::Dog, "levels",
         {{"摸头", "摸头 拍拍 乖", 0, 8, 100, [](int f, int n) {
               Motion m;
               m.pat = true;
               m.patX = 26 * std::sin(2 * M_PI * f / n);
               // The hand sweeps 26 to either side once a loop, while the head sinks under it by
               // up to 6. It is lowest in frame 4 of 8, as the hand passes the middle.
               m.head = QPointF(0, 3 * (1 - std::cos(2 * M_PI * f / n)));
               return m;
           }}}},
    };
    for (const BodyCategory& cat : categories) {
        const QString catName = QString::fromUtf8(cat.name);
        const QString base = out + "/body/" + catName;
        QJsonObject templates;
        // Stores a template under `key`, the picture's path below the category's folder, and so
        // the key must match the name the file is saved under. The category's name is always the
        // first tag. The object returned is a copy: a caller that adds to it has to store it
        // again.
        const auto entry = [&](const QString& key, const QString& name, const QString& tags) {
            QJsonObject t;
            t["name"] = catName + " " + name;
            QJsonArray list{catName};
            for (const QString& tag : tags.split(' ', Qt::SkipEmptyParts)) list.append(tag);
            t["tags"] = list;
            t["style"] = QString::fromUtf8(cat.style);
            // A see-through head shows a face under the body: the outline
            // (and a patting hand) stay over it.
            if (cat.look == Look::Cat || cat.look == Look::Dog) t["under"] = true;
            templates[key] = t;
            return t;
        };
        for (size_t i = 0; i < poses.size(); ++i) {
            // &= still runs the save after an earlier failure, where && would skip it, so each bad
            // file gets its message. File names count from 1.
            ok &= save(drawBody(cat.look, poses[i], shirts[i], nullptr), base + QString("/no face/%1.png").arg(i + 1));
            entry(QString("no face/%1.png").arg(i + 1), QString::fromUtf8(poseNames[i]), QString::fromUtf8(poseTags[i]));
        }
        for (size_t i = 0; i < 3; ++i) {
            // Takes poses 1, 3 and 5, with shirts 3, 4 and 5.
            const size_t pose = (i * 2 + 1) % poses.size();
            ok &= save(drawBody(cat.look, poses[pose], shirts[(i + 3) % shirts.size()], &haveFaces[i]),
                       base + QString("/have face/%1.png").arg(i + 1));
            // A body with a face of its own: its template says where a face
            // put on it goes, over the drawn one.
            const QString key = QString("have face/%1.png").arg(i + 1);
            QJsonObject t = entry(key, QString::fromUtf8(poseNames[pose]) + "（有脸）",
                                  QString::fromUtf8(poseTags[pose]) + " " + QString::fromUtf8(faceTags[i]));
            // x and y are the middle of the head (280, 122), and the size is that of its outline,
            // 156 x 144.
            QJsonObject slot{{"x", kHead.x()}, {"y", kHead.y()}, {"width", 2 * (kHeadR + 6)}, {"height", 2 * kHeadR}};
            t["slots"] = QJsonArray{slot};
            // Replaces the entry stored a moment ago, which has no slots yet.
            templates[key] = t;
        }
        // Moving bodies are numbered on from the six stills, so the first is 7.gif and a second
        // one 8.gif.
        int number = int(poses.size());
        for (const MovingBody& m : cat.moving) {
            std::vector<MovingFrame> frames;
            // Frame m.frames would equal frame 0 again and is left out, or the loop would pause
            // there.
            for (int f = 0; f < m.frames; ++f)
                frames.push_back({drawBody(cat.look, poses[size_t(m.pose)], shirts[size_t(m.pose)], nullptr, m.motion(f, m.frames)),
                                  m.delayMs});
            ++number;
            ok &= saveMoving(frames, base + QString("/no face/%1.gif").arg(number));
            entry(QString("no face/%1.gif").arg(number), QString::fromUtf8(m.name), QString::fromUtf8(m.tags));
        }
        // Written last, when the stills and the moving bodies have all added their entries.
        ok &= saveText(QJsonDocument(templates).toJson(QJsonDocument::Indented), base + "/templates.json");
    }

    struct FaceCategory {
        const char* name;
        std::vector<FaceStyle> faces;
    };
    const std::vector<FaceCategory> faceCats = {
        {"开心",
         {{Eyes::HappyArcs, Brows::None, Mouth::Grin, Blush},
          {Eyes::Dots, Brows::None, Mouth::Smile, Blush},
          {Eyes::Wide, Brows::None, Mouth::Grin, NoExtra},
          {Eyes::Stars, Brows::None, Mouth::Grin, Blush},
          {Eyes::HappyArcs, Brows::None, Mouth::Cat, Blush},
          {Eyes::Dots, Brows::None, Mouth::O, Blush}}},
        {"生气",
         {{Eyes::Dots, Brows::Angry, Mouth::Frown, AngerMark},
          {Eyes::Wide, Brows::Angry, Mouth::Teeth, AngerMark},
          {Eyes::Dots, Brows::Angry, Mouth::Flat, RedFace},
          {Eyes::Tired, Brows::Angry, Mouth::Teeth, RedFace | AngerMark},
          {Eyes::Wide, Brows::Angry, Mouth::O, RedFace},
          {Eyes::Dots, Brows::Angry, Mouth::Wavy, AngerMark}}},
        {"无语",
         {{Eyes::Dots, Brows::None, Mouth::Flat, Sweat},
          {Eyes::Tired, Brows::None, Mouth::Flat, Gloom},
          {Eyes::Dots, Brows::Worried, Mouth::O, Sweat},
          {Eyes::Crosses, Brows::None, Mouth::Wavy, NoExtra},
          {Eyes::Spiral, Brows::None, Mouth::Wavy, Sweat},
          {Eyes::Tired, Brows::Worried, Mouth::Frown, Tears}}},
    };
    for (const auto& cat : faceCats) {
        // The place in the list becomes the file's name, so reordering the faces renames the
        // pictures.
        for (size_t i = 0; i < cat.faces.size(); ++i)
            ok &= save(drawFacePicture(cat.faces[i]),
                       out + "/face/" + QString::fromUtf8(cat.name) + QString("/%1.png").arg(i + 1));
    }
    // Moving faces: one that blinks, one that shakes with anger.
    const FaceStyle open{Eyes::Dots, Brows::None, Mouth::Smile, Blush};
    // The same face but for the eyes, whose flat lids stand for closed ones; only the eyes change
    // in a blink.
    const FaceStyle closed{Eyes::Tired, Brows::None, Mouth::Smile, Blush};
    // Two blinks of 120 ms after waits of 1500 and 600 ms, a loop of 2340 ms. The 7 in the name is
    // written by hand to follow the six stills.
    ok &= saveMoving({{drawFacePicture(open, true), 1500}, {drawFacePicture(closed, true), 120},
                      {drawFacePicture(open, true), 600}, {drawFacePicture(closed, true), 120}},
                     out + "/face/" + QString::fromUtf8("开心") + "/7.gif");
    const FaceStyle angry{Eyes::Wide, Brows::Angry, Mouth::Teeth, RedFace | AngerMark};
    std::vector<MovingFrame> shake;
    // Sideways shifts in pixels; half of each is the turn in degrees, so -6 goes with -3. The
    // signs alternate, also from the last back to the first, so the shaking does not stop where
    // the loop of 360 ms closes.
    const double shifts[] = {-6, 5, -4, 6, -5, 4};
    for (size_t i = 0; i < 6; ++i)
        shake.push_back({drawFacePicture(angry, true, QPointF(shifts[i], i % 2 ? 2 : -2), shifts[i] / 2), 60});
    ok &= saveMoving(shake, out + "/face/" + QString::fromUtf8("生气") + "/7.gif");
    return ok ? 0 : 1;
}
