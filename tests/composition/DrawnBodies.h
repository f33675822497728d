#pragma once

// Cartoon bodies drawn in code, with their heads where the drawing says, for
// the face-slot tests and benchmark.

#include "composition/FaceSlots.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace drawn {

// A head as drawn: the middle of its outline is this ellipse.
struct Head {
    double x, y, width, height, angle = 0;
    enum Kind { Empty, Flat, WithFace, Open } kind = Empty;
};

struct Body {
    Body(int w, int h, std::vector<Head> hs, bool white = false, QColor fill = Qt::transparent)
        : width(w), height(h), heads(std::move(hs)), whiteGround(white), headFill(fill) {}
    int width, height;
    std::vector<Head> heads;
    bool whiteGround;
    QColor headFill;  // an empty head's: transparent or near-white
};

inline const QColor kInk(0x2b, 0x22, 0x1c);

// A figure under each head (a torso and arms) and the heads, outlined.
inline QImage draw(const Body& b) {
    QImage img(b.width, b.height, QImage::Format_ARGB32_Premultiplied);
    img.fill(b.whiteGround ? Qt::white : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen pen(kInk, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const Head& h : b.heads) {
        // The torso hangs below the head, its top behind the chin.
        const double tw = h.width * 1.1, th = h.height * 1.6;
        p.setPen(pen);
        p.setBrush(QColor(0x5b, 0xa8, 0xff));
        p.drawRoundedRect(QRectF(h.x - tw / 2, h.y + h.height * 0.35, tw, th), 20, 20);
        p.drawLine(QPointF(h.x - tw / 2, h.y + h.height * 0.7), QPointF(h.x - tw, h.y + h.height * 1.4));
        p.drawLine(QPointF(h.x + tw / 2, h.y + h.height * 0.7), QPointF(h.x + tw, h.y + h.height * 1.4));
    }
    for (const Head& h : b.heads) {
        p.save();
        p.translate(h.x, h.y);
        p.rotate(h.angle);
        const QRectF e(-h.width / 2, -h.height / 2, h.width, h.height);
        p.setPen(pen);
        switch (h.kind) {
            case Head::Empty:
            case Head::WithFace:
                // An empty head shows what lies behind it: nothing.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.setBrush(b.whiteGround ? QColor(Qt::white) : b.headFill);
                p.drawEllipse(e);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                break;
            case Head::Flat:
                p.setBrush(QColor(0xff, 0xd8, 0x5c));
                p.drawEllipse(e);
                break;
            case Head::Open:
                // Cleared inside, the outline broken on the left.
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.setPen(Qt::NoPen);
                p.setBrush(b.whiteGround ? QColor(Qt::white) : QColor(Qt::transparent));
                p.drawEllipse(e);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawArc(e, 200 * 16, 320 * 16);
                break;
        }
        if (h.kind == Head::WithFace) {
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawEllipse(QPointF(-h.width * 0.18, -h.height * 0.08), h.width * 0.06, h.height * 0.08);
            p.drawEllipse(QPointF(h.width * 0.18, -h.height * 0.08), h.width * 0.06, h.height * 0.08);
            p.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(-h.width * 0.18, h.height * 0.02, h.width * 0.36, h.height * 0.22), 200 * 16, 140 * 16);
        }
        p.restore();
    }
    p.end();
    return img;
}

}  // namespace drawn
