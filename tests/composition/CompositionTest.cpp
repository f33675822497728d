#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "composition/PlacedPicture.h"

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
    // Zoom counts in thousandths, so Zoom turns 40x60 into 100x24, and NewPicture is 300x20: wider
    // but lower than before, so neither the old nor the new rectangle alone holds both. Move needs
    // an area of at least 230x190 from (10, 20).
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
        // Copied by value, since after Remove there is no picture left to ask.
        const QRect before = c.picture(id)->rect();
        QSignalSpy spy(&c, &Composition::pictureChanged);
        k.change(c, id);
        // An ASSERT, because reading at(0) of an empty spy would run out of bounds.
        ASSERT_EQ(spy.count(), 1);
        const QRect area = spy.at(0).at(1).toRect();
        EXPECT_TRUE(area.contains(before)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
        // Remove leaves a null pointer and Hide an invisible picture; for these, covering the old
        // place is enough.
        if (const PlacedPicture* p = c.picture(id); p && p->visible()) {
            EXPECT_TRUE(area.contains(p->rect()));
        }
    }
}

// Views that show a caption also change it: each change reports once, with
// the box the caption had, and setting what it already holds reports
// nothing, so a view that shows the change back never starts a loop.
TEST(Composition, CaptionChangesReportOnceAndOnlyWhenSomethingChanged) {
    // Both the starting box and the area expected in each case; the Box case too must report this
    // one, not its new 10x10 box.
    const QRect box(50, 60, 200, 80);
    const struct {
        const char* name;
        std::function<void(Composition&)> change;
        std::function<bool(const Caption&)> holds;
    } cases[] = {
        {"Text", [](Composition& c) { c.setCaptionText(1, QStringLiteral("新")); },
         [](const Caption& k) { return k.text == QStringLiteral("新"); }},
        {"Font", [](Composition& c) { c.setCaptionFont(1, QFont(QStringLiteral("DejaVu Sans"), 30)); },
         [](const Caption& k) { return k.font.pointSize() == 30; }},
        {"Colour", [](Composition& c) { c.setCaptionColor(1, Qt::red); },
         [](const Caption& k) { return k.color == QColor(Qt::red); }},
        {"Box", [](Composition& c) { c.setCaptionBox(1, QRect(0, 0, 10, 10)); },
         [](const Caption& k) { return k.box == QRect(0, 0, 10, 10); }},
        {"Hidden", [](Composition& c) { c.setCaptionShown(1, false); }, [](const Caption& k) { return !k.shown; }},
        {"Outline", [](Composition& c) { c.setCaptionOutline(1, Qt::white, 3); },
         [](const Caption& k) { return k.outlineColor == QColor(Qt::white) && k.outlineWidth == 3; }},
        {"NegativeOutline", [](Composition& c) { c.setCaptionOutline(1, Qt::black, -4); },
         [](const Caption& k) { return k.outlineWidth == 0; }},
        {"Fit", [](Composition& c) { c.setCaptionFit(1, true); }, [](const Caption& k) { return k.fit; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Composition c;
        Caption start;
        start.text = QStringLiteral("字");
        start.box = box;
        // Must not be 0: NegativeOutline is stored as 0, which would then be no change and report
        // nothing.
        start.outlineWidth = 2;
        c.setCaption(1, start);
        QSignalSpy spy(&c, &Composition::captionChanged);
        k.change(c);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
        EXPECT_EQ(spy.at(0).at(1).toRect(), box);
        EXPECT_TRUE(k.holds(c.caption(1)));
        // The neighbouring caption must still equal a default one.
        EXPECT_EQ(c.caption(0), Caption());
        // The same value again, by the single setter and then as a whole caption, must stay
        // silent. For NegativeOutline this means comparing after -4 has become 0.
        k.change(c);
        c.setCaption(1, c.caption(1));
        EXPECT_EQ(spy.count(), 1);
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
    // The newest order number, yet layer 1: the picture in layer 2 must still cover it, so layer
    // counts before order.
    mark.setLayer(1, c.newOrder());
    const PictureMarks marks{&mark};

    // The 400x400 canvas shrinks to a quarter across and an eighth down: pixel (20, 25) shows
    // canvas point (80, 200), in the red, and (80, 25) shows (320, 200), which is bare.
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

// The opaque bounds of a picture are kept once found; a picture whose
// pixels change afterwards (even one shared before) gets bounds of its own.
TEST(AlphaBounds, FollowThePixelsOfEachPictureAsTheyChange) {
    QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    EXPECT_TRUE(alphaBounds(img).isNull());
    img.setPixel(5, 7, qRgba(0, 0, 0, 1));
    EXPECT_EQ(alphaBounds(img), QRect(5, 7, 1, 1));
    const QImage shared = img;
    img.setPixel(30, 20, qRgba(255, 0, 0, 255));
    EXPECT_EQ(alphaBounds(img), QRect(QPoint(5, 7), QPoint(30, 20)));
    EXPECT_EQ(alphaBounds(shared), QRect(5, 7, 1, 1));
    EXPECT_EQ(alphaBounds(img.convertToFormat(QImage::Format_RGB32)), QRect(0, 0, 40, 30));
}

// A picture is blended only within its ink box, which is worked out from the
// source's opaque part without making the picture's pixels: every pixel the
// zoomed, turned and mirrored rendering holds must lie in it, whatever the
// zoom (area-averaged down, interpolated up), angle and flips, and the box
// is no more than the few pixels of smoothing larger.
TEST(PlacedPicture, InkBoxHoldsEveryPixelTheRenderingShows) {
    // A cut-out: transparent margins around a hard-edged opaque block ringed
    // by faint pixels, off the centre.
    QImage cutout(60, 40, QImage::Format_ARGB32_Premultiplied);
    cutout.fill(Qt::transparent);
    for (int y = 8; y < 28; ++y)
        for (int x = 12; x < 42; ++x) {
            const bool ring = y == 8 || y == 27 || x == 12 || x == 41;
            cutout.setPixel(x, y, ring ? qPremultiply(qRgba(0, 0, 255, 40)) : qRgba(200, 30, 30, 255));
        }
    const struct {
        const char* name;
        int zoomX, zoomY, angle;
        Flip flip;
    } cases[] = {
        {"AsItIs", 1000, 1000, 0, Flip::None},
        {"Shrunk", 370, 410, 0, Flip::None},
        {"Grown", 3300, 2700, 0, Flip::LeftRight},
        {"GrownOneWayShrunkTheOther", 2600, 450, 0, Flip::UpDown},
        {"TurnedALittle", 1000, 1000, 7, Flip::None},
        {"TurnedByTheDiagonal", 1900, 1900, 45, Flip::Both},
        {"ShrunkAndTurnedBack", 520, 480, 327, Flip::LeftRight},
        {"QuarterTurn", 1500, 800, 90, Flip::None},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PlacedPicture p;
        p.setSource(cutout);
        p.setZoom(k.zoomX, k.zoomY);
        p.setRotateFollow(true);
        p.setAngle(k.angle);
        p.setFlip(k.flip);
        p.moveTo(17, 23);
        const QRect opaque = p.opaqueRect();  // scanned from the whole rendering
        const QRect ink = p.inkRect();
        ASSERT_FALSE(opaque.isEmpty());
        EXPECT_TRUE(ink.contains(opaque)) << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                          << ink.height() << " opaque " << opaque.x() << "," << opaque.y() << " "
                                          << opaque.width() << "x" << opaque.height();
        // A source pixel of smoothing, zoomed and turned, and two more.
        const int slack = 3 + (3 * std::max(k.zoomX, k.zoomY) + 1999) / 2000;
        EXPECT_TRUE(opaque.adjusted(-slack, -slack, slack, slack).contains(ink))
            << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height() << " opaque " << opaque.x()
            << "," << opaque.y() << " " << opaque.width() << "x" << opaque.height();

    }
}
