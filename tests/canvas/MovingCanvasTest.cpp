/*
 * Checks GIFs placed in a CartoonBox. A moving one is played by the box's player while the box can
 * be seen, and the tests follow it through the count of frames shown and through the painted
 * colours. Waiting goes by condition, not by fixed times, so a slow machine doesn't break them.
 * The second test covers pictures the box turns down and GIFs with a single frame.
 */
#include "canvas/CartoonBox.h"
#include "canvas/FramePlayer.h"
#include "support/GifFixture.h"
#include "support/TestUtils.h"

#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Red, then blue, 40 ms each, for ever.
QByteArray redBlue(int side = 20) {
    const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    auto red = testutil::GifFrame::filled(QRect(0, 0, side, side), 0);
    auto blue = testutil::GifFrame::filled(QRect(0, 0, side, side), 1);
    // The delay counts hundredths of a second, so 4 is 40 ms.
    red.delayCs = blue.delayCs = 4;
    return testutil::writeGif(side, side, palette, {red, blue});
}

// Paints the frame that is current at the time of the call, so repeated calls can see the colour
// change.
QColor shown(const CartoonBox& box, QPoint at) {
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    box.paintObjects(p, img.rect());
    p.end();
    return img.pixelColor(at);
}

// One timer of the box plays what is placed, and stops while the box is
// hidden or its window minimised.
TEST(MovingCanvas, PlaysWhileShownAndRestsWhileHiddenOrMinimised) {
    QWidget window;
    window.resize(420, 420);
    // The box is a child of a window, because minimising happens to the window and not to the box.
    CartoonBox box(nullptr, &window);
    box.resize(397, 397);
    window.show();
    const int id = box.createObject(CartoonObject{}, 10, 10, true);
    box.setPicture(id, redBlue());
    ASSERT_TRUE(box.composition().moves());
    EXPECT_EQ(box.objectWidth(id), 20);

    std::vector<QColor> seen;
    // Collects the different colours seen so far. Two of them prove that the picture on the canvas
    // changes, not just that a timer runs.
    const auto sawBoth = [&] {
        const QColor c = shown(box, {15, 15});
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        return seen.size() >= 2;
    };
    EXPECT_TRUE(testutil::waitUntil(sawBoth));
    EXPECT_TRUE(box.player().playing());

    box.hide();
    // The count is read after the player has stopped, so it can't grow before the box is shown
    // again.
    EXPECT_TRUE(testutil::waitUntil([&] { return !box.player().playing(); }));
    const long long hiddenAt = box.player().framesShown();
    box.show();
    // Asks for at least three more frames, so playing has really gone on and not just drawn once.
    EXPECT_TRUE(testutil::waitUntil([&] { return box.player().framesShown() > hiddenAt + 2; }));

    window.showMinimized();
    EXPECT_TRUE(testutil::waitUntil([&] { return !box.player().playing(); }));
    window.showNormal();
    const long long restoredAt = box.player().framesShown();
    EXPECT_TRUE(testutil::waitUntil([&] { return box.player().framesShown() > restoredAt + 2; }));

    // Edited like a still: zoom, turn and mirror hold while it plays.
    box.setZoom(id, 2000, 2000);
    box.setRotateFollow(id, true);
    box.setAngle(id, 90);
    box.setFlip(id, Flip::LeftRight);
    const long long editedAt = box.player().framesShown();
    EXPECT_TRUE(testutil::waitUntil([&] { return box.player().framesShown() > editedAt + 2; }));
    // 20 * 2000 / 1000 = 40, and the quarter turn leaves a square's width as it is.
    EXPECT_EQ(box.objectWidth(id), 40);
    EXPECT_EQ(box.zoomX(id), 2000);
    EXPECT_EQ(box.angle(id), 90);
    EXPECT_EQ(box.flip(id), Flip::LeftRight);
}

TEST(MovingCanvas, APictureBeyondTheLimitsIsRefusedWithItsReason) {
    CartoonBox box;
    QSignalSpy refused(&box, &CartoonBox::pictureRefused);
    const int id = box.createObject(CartoonObject{}, 0, 0, true);
    const auto dot = testutil::GifFrame::filled(QRect(0, 0, 1, 1), 0);
    // The frames change one pixel apiece, but the canvas has 5000 * 5000 = 25 million pixels, 125
    // million over the five frames.
    box.setPicture(id, testutil::writeGif(5000, 5000, {qRgb(0, 0, 0)}, std::vector<testutil::GifFrame>(5, dot)));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_FALSE(refused.at(0).at(0).toString().isEmpty());
    // The refused picture leaves the object without one, but the id stays usable, as the next
    // picture shows.
    EXPECT_FALSE(box.hasPicture(id));
    EXPECT_FALSE(box.composition().moves());
    // A still GIF is a still picture.
    box.setPicture(id, testutil::writeGif(3, 3, {qRgb(0, 0, 0)}, {testutil::GifFrame::filled(QRect(0, 0, 3, 3), 0)}));
    EXPECT_TRUE(box.hasPicture(id));
    EXPECT_FALSE(box.composition().moves());
    // Still the one refusal from before: the small GIF raised none.
    EXPECT_EQ(refused.count(), 1);
}

}  // namespace
