#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Views repaint only the area a change reports: it must hold the picture
// where it was and where it is now, or the old place keeps stale pixels.
TEST(Composition, EveryChangeReportsWhereThePictureWasAndIs) {
    struct Case {
        const char* name;
        std::function<void(Composition&, int)> change;
    };
    const Case cases[] = {
        {"Move", [](Composition& c, int id) { c.movePicture(id, 200, 150); }},
        {"Zoom", [](Composition& c, int id) { c.setZoom(id, 2500, 400); }},
        {"Turn", [](Composition& c, int id) { c.setAngle(id, 45); }},
        {"Flip", [](Composition& c, int id) { c.setFlip(id, Flip::Both); }},
        {"Layer", [](Composition& c, int id) { c.setLayer(id, 3); }},
        {"Hide", [](Composition& c, int id) { c.setVisible(id, false); }},
        {"NewPicture", [](Composition& c, int id) { c.setPictureSource(id, solid(300, 20, Qt::blue)); }},
        {"Remove", [](Composition& c, int id) { c.removePicture(id); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Composition c;
        const int id = c.addPicture(solid(40, 60, Qt::red), {10, 20});
        const QRect before = c.picture(id)->rect();
        QSignalSpy spy(&c, &Composition::pictureChanged);
        k.change(c, id);
        ASSERT_EQ(spy.count(), 1);
        const QRect area = spy.at(0).at(1).toRect();
        EXPECT_TRUE(area.contains(before)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        if (const PlacedPicture* p = c.picture(id); p && p->visible()) {
            EXPECT_TRUE(area.contains(p->rect()));
        }
    }
}

TEST(Composition, RenderStretchesTheCanvasAndStacksMarksByLayer) {
    Composition c;
    // Left half of the canvas red (the picture area starts 1 pixel in).
    c.addPicture(solid(200, 400, Qt::red), {1, 1});
    const int top = c.addPicture(solid(20, 20, Qt::green), {300, 300});
    c.setLayer(top, 2);
    PlacedPicture mark;
    mark.setSource(solid(60, 60, Qt::blue));
    mark.moveTo(281, 281);
    mark.setLayer(1, c.newOrder());
    const PictureMarks marks{&mark};

    const QImage small = renderComposition(c, {100, 50});
    ASSERT_EQ(small.size(), QSize(100, 50));
    EXPECT_EQ(QColor(small.pixel(20, 25)), QColor(Qt::red));
    EXPECT_EQ(QColor(small.pixel(80, 25)), QColor(Qt::white));

    const QImage withMarks = renderComposition(c, {400, 400}, &marks);
    EXPECT_EQ(QColor(withMarks.pixel(290, 290)), QColor(Qt::blue));   // the mark over the ground
    EXPECT_EQ(QColor(withMarks.pixel(305, 305)), QColor(Qt::green));  // under the picture of layer 2
    EXPECT_EQ(QColor(renderComposition(c).pixel(290, 290)), QColor(Qt::white));  // no marks, no mark
}

}  // namespace
