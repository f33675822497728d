#pragma once

#include "support/TestUtils.h"

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <QXmlStreamReader>

#include <filesystem>
#include <string>
#include <vector>

// The photos of tests/faces/photos and the true face boxes of the annotated ones.
namespace facephotos {

inline std::filesystem::path folder() { return std::filesystem::path(MUGSMITH_SOURCE_DIR) / "tests/faces/photos"; }
inline QByteArray bytes(const std::string& name) { return testutil::readFile(folder() / name); }

struct Annotated {
    std::string file;
    std::vector<QRect> faces;
};

// training.xml: <image file=...><box top left width height/>...</image>.
inline std::vector<Annotated> annotated() {
    std::vector<Annotated> out;
    QXmlStreamReader xml(bytes("training.xml"));
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement()) continue;
        const auto a = xml.attributes();
        if (xml.name() == u"image") out.push_back({a.value("file").toString().toStdString(), {}});
        else if (xml.name() == u"box" && !out.empty())
            out.back().faces.emplace_back(a.value("left").toInt(), a.value("top").toInt(), a.value("width").toInt(),
                                          a.value("height").toInt());
    }
    return out;
}

// `image` turned by `degrees` about its centre onto a grey ground just big
// enough, and the map from its pixels to the turned picture's.
inline QImage turned(const QImage& image, double degrees, QTransform& map) {
    const QTransform turn = QTransform().rotate(degrees);
    const QRectF bounds = turn.mapRect(QRectF(image.rect()));
    map = turn * QTransform::fromTranslate(-bounds.left(), -bounds.top());
    QImage out(bounds.size().toSize(), QImage::Format_RGB32);
    out.fill(QColor(128, 128, 128));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(map);
    p.drawImage(0, 0, image);
    return out;
}

// A true face box on the turned picture: its size about its turned centre.
inline QRect turnedBox(const QRect& box, const QTransform& map) {
    const QPointF c = map.map(QRectF(box).center());
    return QRectF(c.x() - box.width() / 2.0, c.y() - box.height() / 2.0, box.width(), box.height()).toRect();
}

inline double iou(const QRect& a, const QRect& b) {
    const QRect i = a.intersected(b);
    const double inter = i.isEmpty() ? 0.0 : double(i.width()) * i.height();
    return inter / (double(a.width()) * a.height() + double(b.width()) * b.height() - inter);
}

// How many true boxes a found box matches at IoU >= 0.5, each found box
// matching at most one true box (the best it overlaps that is still free).
inline int matched(const std::vector<QRect>& truth, const std::vector<QRect>& found) {
    std::vector<bool> used(found.size(), false);
    int n = 0;
    for (const QRect& t : truth) {
        int best = -1;
        double bestIou = 0.5;
        for (size_t k = 0; k < found.size(); ++k) {
            if (used[k] || iou(t, found[k]) < bestIou) continue;
            bestIou = iou(t, found[k]);
            best = static_cast<int>(k);
        }
        if (best >= 0) {
            used[static_cast<size_t>(best)] = true;
            ++n;
        }
    }
    return n;
}

}  // namespace facephotos
