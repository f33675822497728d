// The renderer keeps the still part of the picture stack flattened between
// frames. A frame must never show what was there before a change, nor
// differ by a single pixel from the same composition painted afresh.
#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Half-transparent shading, so that any difference in how pictures are
// blended over one another shows in the pixels.
QImage shaded(int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, colour);
    colour.setAlpha(60);
    g.setColorAt(1, colour);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(2, 2, w - 4, h - 4));
    return img;
}

QImage frame(const Composition& c, QImage::Format format, const PictureMarks* marks) {
    QImage img(400, 400, format);
    QPainter p(&img);
    paintComposition(p, c, img.rect(), marks);
    return img;
}

// The same pictures in a composition that never painted before.
QImage fresh(const Composition& c, QImage::Format format, const PictureMarks* marks) {
    Composition copy;
    for (const auto& [id, p] : c.pictures()) copy.putPicture(id, *p);
    return frame(copy, format, marks);
}

struct Scene {
    Composition c;
    std::vector<int> ids;
    PlacedPicture mark;
    std::map<int, PlacedPicture> kept;  // as an undo step keeps them

    Scene() {
        const QColor colours[] = {Qt::red, Qt::blue, Qt::green, Qt::magenta, Qt::darkYellow, Qt::cyan};
        for (int i = 0; i < 6; ++i)
            ids.push_back(c.addPicture(shaded(120 + 20 * i, 90 + 10 * i, colours[i]), {20 + 45 * i, 30 + 40 * i},
                                       700 + 100 * i, 900, 25 * i, static_cast<Flip>(i % 4)));
        mark.setSource(shaded(30, 30, Qt::black));
        mark.moveTo(150, 150);
        for (const auto& [id, p] : c.pictures()) kept.emplace(id, *p);
    }
};

TEST(RenderCache, FramesAfterEachChangeEqualAFreshPainting) {
    struct Case {
        const char* name;
        std::function<void(Scene&, int step)> change;
    };
    const Case cases[] = {
        {"MoveLowest", [](Scene& s, int k) { s.c.movePicture(s.ids[0], 30 + 9 * k, 40 + 5 * k); }},
        {"TurnMiddle", [](Scene& s, int k) { s.c.setAngle(s.ids[2], 10 + 35 * k); }},
        {"ZoomTop", [](Scene& s, int k) { s.c.setZoom(s.ids[5], 500 + 200 * k, 800); }},
        {"Flip", [](Scene& s, int k) { s.c.setFlip(s.ids[3], static_cast<Flip>((k + 1) % 4)); }},
        {"Hide", [](Scene& s, int k) { s.c.setVisible(s.ids[1], k % 2 != 0); }},
        {"RaiseToTop", [](Scene& s, int k) { s.c.setLayer(s.ids[k % 6], 1); }},
        {"NewPicture", [](Scene& s, int k) { s.c.setPictureSource(s.ids[2], shaded(80 + 30 * k, 60, Qt::black)); }},
        {"Remove", [](Scene& s, int k) { s.c.removePicture(s.ids[static_cast<size_t>(k)]); }},
        {"PutBackAsKept",
         [](Scene& s, int k) {
             s.c.movePicture(s.ids[1], 200, 10 * k);
             if (k % 2) s.c.putPicture(s.ids[1], s.kept.at(s.ids[1]));
         }},
        {"MarkMoves", [](Scene& s, int k) { s.mark.moveTo(100 + 30 * k, 120); }},
    };
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const bool withMark : {false, true}) {
            for (const Case& k : cases) {
                SCOPED_TRACE(std::string(k.name) + (withMark ? " with a mark" : "") + " format " +
                             std::to_string(format));
                Scene s;
                s.mark.setLayer(0, s.c.newOrder() - 3);  // among the pictures, with three above it
                const PictureMarks marks{&s.mark};
                const PictureMarks* m = withMark ? &marks : nullptr;
                for (int i = 0; i < 3; ++i) (void)frame(s.c, format, m);
                // A change in each of several frames in a row (as a drag
                // does), then still frames.
                for (int step = 0; step < 6; ++step) {
                    const QImage before = frame(s.c, format, m);
                    if (step < 4) k.change(s, step);
                    const QImage after = frame(s.c, format, m);
                    if (step < 4 && (withMark || std::string(k.name) != "MarkMoves")) {
                        EXPECT_NE(after, before) << "step " << step;
                    }
                    ASSERT_EQ(after, fresh(s.c, format, m)) << "step " << step;
                }
            }
        }
    }
}

// A part of the canvas, as a view repaints after a change, shows the same
// pixels there as the whole canvas does.
TEST(RenderCache, APartPaintedAloneMatchesTheWhole) {
    Scene s;
    for (int i = 0; i < 3; ++i) (void)frame(s.c, QImage::Format_RGB32, nullptr);
    s.c.movePicture(s.ids[3], 90, 90);
    const QRect part(70, 60, 150, 120);
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::black);
    for (int i = 0; i < 3; ++i) {
        QPainter p(&img);
        paintComposition(p, s.c, part);
    }
    const QImage whole = fresh(s.c, QImage::Format_RGB32, nullptr);
    EXPECT_EQ(img.copy(part), whole.copy(part));
    EXPECT_EQ(img.pixel(10, 10), QColor(Qt::black).rgb());  // nothing painted outside the part
}

}  // namespace
