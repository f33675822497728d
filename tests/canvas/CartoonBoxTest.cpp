/*
 * Drives a CartoonBox without showing it: a test creates an object, gives it a picture or text,
 * changes zoom, angle, flip, layer or place, and then checks the reported geometry, the painted
 * pixels, the object found at a point or the signals raised. Painting goes to an image in memory,
 * so colours can be compared exactly. The keyboard tests feed key states to HeldKeys, which the
 * whole process shares, so the fixture empties it before and after a test. The last test checks
 * how HeldKeys itself learns of presses from window events.
 */
#include "canvas/CartoonBox.h"
#include "platform/HeldKeys.h"
#include "support/TestUtils.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testutil::makePng;

namespace {

// The order counts: with several keys held, the one that stands first here acts. Up, down, left
// and right come before the two turning keys.
constexpr std::array<Qt::Key, 6> kKeys{Qt::Key_Up,    Qt::Key_Down,        Qt::Key_Left,
                                        Qt::Key_Right, Qt::Key_BracketLeft, Qt::Key_BracketRight};

// Left half red, right half blue: shows mirroring and turning.
QByteArray halves(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    // The painter must let go of the image before its pixels are encoded.
    p.end();
    return testutil::pngBytes(img);
}

// Paints the objects over white in an image of the box's size, so a pixel that no object covers
// reads as white. Tests compare through QColor, which drops the alpha of a QRgb.
QRgb pixelAt(const CartoonBox& box, int x, int y) {
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    box.paintObjects(p, img.rect());
    p.end();
    return img.pixel(x, y);
}

class Box : public ::testing::Test {
protected:
    void SetUp() override {
        box.resize(397, 397);
        // A key left held by an earlier test would otherwise move a bound object here.
        HeldKeys::instance().releaseAll();
    }
    void TearDown() override { HeldKeys::instance().releaseAll(); }
    // Places an opaque picture of one colour at its natural size (zoom 1000) and returns its id.
    // The object exists before it has a picture, and its size comes from the picture.
    int picture(int w, int h, int left, int top, QColor c = Qt::red, bool follow = true) {
        CartoonObject t;
        t.rotateFollow = follow;
        const int id = box.createObject(t, left, top, true);
        box.setPicture(id, makePng(w, h, c));
        return id;
    }
    CartoonBox box;
};

TEST_F(Box, IdsCountUpAndAreNeverReused) {
    CartoonObject t;
    EXPECT_EQ(box.createObject(t, 0, 0, true), 1);
    EXPECT_EQ(box.createObject(t, 0, 0, true), 2);
    EXPECT_EQ(box.createObject(t, 0, 0, false), 3);
    box.destroyObject(2);
    box.destroyObject(2);   // a dead id is ignored
    box.destroyObject(99);  // and so is one never handed out
    EXPECT_EQ(box.objectCount(), 2);
    EXPECT_FALSE(box.objectExists(2));
    EXPECT_FALSE(box.objectExists(0));
    EXPECT_FALSE(box.objectExists(-1));
    EXPECT_TRUE(box.objectExists(3));
    // Id 2 is free again, yet the next one is 4, so an id kept somewhere can't come to mean
    // another object.
    EXPECT_EQ(box.createObject(t, 0, 0, true), 4);
}

TEST_F(Box, DeadIdsReadAsZeroAndIgnoreChanges) {
    const int id = picture(40, 30, 5, 6);
    // A layer other than 0, so that the 0 read after the object's end can't be its old value.
    box.setLayer(id, 7);
    box.destroyObject(id);
    // Listens from after the end of the object, so one signal would already mean that a dead id
    // was moved.
    QSignalSpy moved(&box, &CartoonBox::objectPositionChanged);
    box.moveObject(id, 50, 50);
    box.setZoom(id, 2000, 2000);
    box.setAngle(id, 30);
    box.setFlip(id, Flip::LeftRight);
    box.setPicture(id, makePng(10, 10, Qt::blue));
    EXPECT_EQ(moved.count(), 0);
    for (int v : {box.objectLeft(id), box.objectTop(id), box.objectWidth(id), box.objectHeight(id), box.layer(id),
                  box.angle(id), box.zoomX(id)}) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(box.flip(id), Flip::None);
    EXPECT_EQ(box.objectCount(), 0);
}

TEST_F(Box, UndecodablePictureLeavesObjectEmptyAndUnpressable) {
    const int id = picture(40, 30, 0, 0);
    // Starts with a PNG signature but holds no picture after it. The good picture set before is
    // dropped, not kept: the object lives on with size 0 and nothing to press.
    box.setPicture(id, QByteArray("\x89PNG\r\n\x1a\n broken", 16));
    EXPECT_FALSE(box.hasPicture(id));
    EXPECT_EQ(box.objectWidth(id), 0);
    EXPECT_EQ(box.objectHeight(id), 0);
    EXPECT_EQ(box.objectAt(QPoint(5, 5)), 0);
    EXPECT_TRUE(box.objectExists(id));
    EXPECT_EQ(box.objectCount(), 1);
}

TEST_F(Box, ZoomPerAxisKeepsTopLeftAndIgnoresValuesBelowOne) {
    const int id = picture(200, 100, 30, 40);
    EXPECT_EQ(box.objectWidth(id), 200);
    // Zoom is per mille and separate for the axes: 200 * 500 / 1000 = 100 wide and 100 * 2000 /
    // 1000 = 200 high.
    box.setZoom(id, 500, 2000);
    EXPECT_EQ(box.objectWidth(id), 100);
    EXPECT_EQ(box.objectHeight(id), 200);
    EXPECT_EQ(box.objectLeft(id), 30);
    EXPECT_EQ(box.objectTop(id), 40);
    // Values below 1 leave the zoom as it was on both axes.
    box.setZoom(id, 0, -3);
    EXPECT_EQ(box.zoomX(id), 500);
    EXPECT_EQ(box.zoomY(id), 2000);
    box.setZoom(id, 1, 1000);  // 1 per-mille still is a picture
    // 200 * 1 / 1000 is 0.2, but the width doesn't fall below one pixel.
    EXPECT_EQ(box.objectWidth(id), 1);
}

TEST_F(Box, AngleTurnsAroundTheCentreOnlyWithRotateFollow) {
    const int id = picture(100, 60, 10, 20);  // centre (60, 50)
    box.setAngle(id, 90);
    // The sides swap and the centre (60, 50) stays, so left is 60 - 30 = 30 and top is 50 - 50 =
    // 0. The reported place is that of the turned picture, not the one given to createObject.
    EXPECT_EQ(box.objectWidth(id), 60);
    EXPECT_EQ(box.objectHeight(id), 100);
    EXPECT_EQ(box.objectLeft(id), 30);
    EXPECT_EQ(box.objectTop(id), 0);
    box.setAngle(id, 45);  // bounding box of the turned picture
    // (100 + 60) * 0.7071 is about 113.1. Rounding may shift the centre a little, hence the
    // tolerance of 1 below.
    EXPECT_EQ(box.objectWidth(id), 113);
    EXPECT_NEAR(box.objectLeft(id) + box.objectWidth(id) / 2.0, 60, 1);
    EXPECT_NEAR(box.objectTop(id) + box.objectHeight(id) / 2.0, 50, 1);
    box.setAngle(id, 0);
    EXPECT_EQ(box.objectLeft(id), 10);
    EXPECT_EQ(box.objectTop(id), 20);

    // Angles are stored within 0 to 359, whatever the sign or number of turns: -725 + 3 * 360 =
    // 355.
    for (auto [given, stored] : std::vector<std::pair<int, int>>{{-90, 270}, {450, 90}, {360, 0}, {-725, 355}}) {
        box.setAngle(id, given);
        EXPECT_EQ(box.angle(id), stored) << given;
    }

    // Without rotateFollow the angle is stored, but size and place stay those of the unturned
    // picture.
    const int flat = picture(100, 60, 10, 20, Qt::red, false);
    box.setAngle(flat, 90);
    EXPECT_EQ(box.angle(flat), 90);
    EXPECT_EQ(box.objectWidth(flat), 100);
    EXPECT_EQ(box.objectLeft(flat), 10);
}

TEST_F(Box, FlipMirrorsThePicture) {
    CartoonObject t;
    const int id = box.createObject(t, 0, 0, true);
    box.setPicture(id, halves(40, 20));
    // x 5 lies in the left half (0 to 19), which a left-right mirror fills with the right half's
    // blue.
    EXPECT_EQ(QColor(pixelAt(box, 5, 10)), QColor(Qt::red));
    box.setFlip(id, Flip::LeftRight);
    EXPECT_EQ(QColor(pixelAt(box, 5, 10)), QColor(Qt::blue));
    box.setFlip(id, Flip::None);
    EXPECT_EQ(QColor(pixelAt(box, 5, 10)), QColor(Qt::red));
}

TEST_F(Box, TurnedPictureIsDrawnTurned) {
    CartoonObject t;
    t.rotateFollow = true;
    const int id = box.createObject(t, 100, 100, true);
    // A square keeps its bounding box through a quarter turn, so the points below stay 5 pixels
    // inside its top and bottom edges.
    box.setPicture(id, halves(40, 40));
    box.setAngle(id, 90);  // the red left half now faces up
    EXPECT_EQ(QColor(pixelAt(box, 120, 105)), QColor(Qt::red));
    EXPECT_EQ(QColor(pixelAt(box, 120, 135)), QColor(Qt::blue));
}

TEST_F(Box, LayerSetLastPaintsAboveItsEquals) {
    const int a = picture(50, 50, 0, 0, Qt::red);
    const int b = picture(50, 50, 10, 10, Qt::green);
    const QPoint overlap(20, 20);
    EXPECT_EQ(box.objectAt(overlap), b);  // the newer object is on top
    box.setLayer(a, 0);                   // same layer, set last: on top
    EXPECT_EQ(box.objectAt(overlap), a);
    EXPECT_EQ(QColor(pixelAt(box, 20, 20)), QColor(Qt::red));
    box.setLayer(b, -1);
    // Object a is set last and would win among equals, but -2 lies below b's -1.
    box.setLayer(a, -2);  // lower layer beats order
    EXPECT_EQ(box.objectAt(overlap), b);
    box.setObjectVisible(b, false);  // hidden objects are not pressed
    EXPECT_EQ(box.objectAt(overlap), a);
    EXPECT_EQ(box.layer(a), -2);
}

TEST_F(Box, PressGoesThroughTransparentPixels) {
    const int below = picture(100, 100, 0, 0, Qt::blue);
    CartoonObject t;
    const int above = box.createObject(t, 0, 0, true);
    // The last argument leaves a see-through border a quarter of the side wide, here 25 pixels.
    box.setPicture(above, makePng(100, 100, Qt::red, true));  // opaque only in 25..74
    EXPECT_EQ(box.objectAt(QPoint(5, 5)), below);
    EXPECT_EQ(box.objectAt(QPoint(50, 50)), above);
    // No object lies here, which reads as id 0.
    EXPECT_EQ(box.objectAt(QPoint(150, 150)), 0);
    EXPECT_EQ(box.opaqueRect(above), QRect(25, 25, 50, 50));
}

TEST_F(Box, MoveRaisesPositionChangedOnlyForARealMove) {
    const int id = picture(10, 10, 5, 5);
    QSignalSpy moved(&box, &CartoonBox::objectPositionChanged);
    // Setting the place it already has is no move and raises nothing.
    box.moveObject(id, 5, 5);
    EXPECT_EQ(moved.count(), 0);
    box.moveObject(id, 6, 5);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), id);
}

TEST_F(Box, MouseEventsComeInOrderWithThePressedId) {
    const int id = picture(50, 50, 100, 100);
    std::vector<std::string> log;
    // The log keeps the order across signals: a press is told first with its point, then with the
    // object under it, 0 for none.
    QObject::connect(&box, &CartoonBox::leftPressed, [&](int x, int y) {
        log.push_back("press " + std::to_string(x) + "," + std::to_string(y));
    });
    QObject::connect(&box, &CartoonBox::objectLeftPressed, [&](int i) { log.push_back("object " + std::to_string(i)); });
    // The third value tells what the drag began on: the object's id, -1 for a press on empty
    // space, 0 with no button down.
    QObject::connect(&box, &CartoonBox::pointerMoved, [&](int, int, int pressed) {
        log.push_back("move " + std::to_string(pressed));
    });
    QObject::connect(&box, &CartoonBox::objectLeftReleased, [&](int i) { log.push_back("release " + std::to_string(i)); });
    QObject::connect(&box, &CartoonBox::objectRightReleased,
                     [&](int i, QPoint) { log.push_back("right " + std::to_string(i)); });

    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(110, 120));
    QTest::mouseMove(&box, QPoint(300, 300));
    // A release names the object under the pointer at that moment, not the one pressed: here none,
    // so 0. The second drag shows the reverse, from empty space onto the object.
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(300, 300));
    // Built by hand to carry no button at all. It passes over the object and still reports 0,
    // since nothing is pressed.
    QMouseEvent hover(QEvent::MouseMove, QPointF(120, 120), box.mapToGlobal(QPointF(120, 120)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &hover);
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&box, QPoint(120, 110));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(120, 110));
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(110, 110));
    const std::string sid = std::to_string(id);
    const std::vector<std::string> expected{"press 110,120", "object " + sid, "move " + sid, "release 0", "move 0",
                                            "press 10,10",   "object 0",      "move -1",     "release " + sid,
                                            "right " + sid};
    EXPECT_EQ(log, expected);
}

TEST_F(Box, TextObjectsShowTheirTextAndEmptyOnesCannotBePressed) {
    CartoonObject dot;
    dot.kind = ObjectKind::HandleDot;
    dot.text = QString::fromUtf8("■");
    dot.textColor = QColor(0, 0, 255);
    const int d = box.createObject(dot, 50, 50, true);
    ASSERT_GT(box.objectWidth(d), 3);
    // The size of a text depends on the font, so the centre is worked out from the measured size.
    const QPoint centre(50 + box.objectWidth(d) / 2, 50 + box.objectHeight(d) / 2);
    EXPECT_EQ(box.objectAt(centre), d);
    EXPECT_EQ(QColor(pixelAt(box, centre.x(), centre.y())), QColor(0, 0, 255));

    const int empty = box.createObject(CartoonObject{}, 80, 80, true);
    EXPECT_EQ(box.objectWidth(empty), 0);
    EXPECT_EQ(box.objectAt(QPoint(80, 80)), 0);
}

TEST_F(Box, HugeZoomStaysResponsive) {
    const int id = picture(400, 400, 0, 0, Qt::green);
    // 400 * 20000 / 1000 = 8000 pixels a side, of which the box shows 397 at most.
    box.setZoom(id, 20000, 20000);  // 8000 x 8000
    EXPECT_EQ(box.objectWidth(id), 8000);
    EXPECT_EQ(box.objectAt(QPoint(200, 200)), id);
    box.moveObject(id, -4000, -4000);
    EXPECT_EQ(QColor(pixelAt(box, 390, 390)), QColor(Qt::green));
    // Now a strip of 7 pixels, 390 to 396, is left inside the box.
    box.moveObject(id, 390, 390);
    EXPECT_EQ(box.objectAt(QPoint(395, 395)), id);
    EXPECT_EQ(box.objectAt(QPoint(385, 385)), 0);
}

// Keyboard control: the key state is fed directly, one tick at a time.
class Keys : public Box {
protected:
    // One tick with the given keys held. The keys go down only after the
    // wait, so the box's own timer cannot act in between; a binding acts at
    // most once per millisecond of the tick count.
    void tick(std::initializer_list<Qt::Key> held) {
        QTest::qWait(2);
        for (Qt::Key k : held) HeldKeys::instance().setHeld(k, true);
        // Called directly, so the test sets the number of ticks and needn't wait for the timer.
        box.keyTick();
        // Nothing stays held into the next wait, where the timer could act on it.
        HeldKeys::instance().releaseAll();
    }
};

TEST_F(Keys, ArrowsMoveByStepWhileInsideAndBracketsTurn) {
    const int id = picture(20, 20, 100, 100);
    box.bindKeys(id, 5, 0, kKeys);
    struct Case {
        Qt::Key key;
        QPoint delta;
        int turn;
    };
    // The cases build on each other: "[" turns from 0 back by 5 to 355, and "]" turns forward to 0
    // again. The moves are measured from the place before the tick.
    for (const Case& c : {Case{Qt::Key_Up, {0, -5}, 0}, Case{Qt::Key_Down, {0, 5}, 0}, Case{Qt::Key_Left, {-5, 0}, 0},
                          Case{Qt::Key_Right, {5, 0}, 0}, Case{Qt::Key_BracketLeft, {0, 0}, 355},
                          Case{Qt::Key_BracketRight, {0, 0}, 0}}) {
        const QPoint before(box.objectLeft(id), box.objectTop(id));
        tick({c.key});
        if (c.turn == 0 && c.delta != QPoint()) {
            EXPECT_EQ(QPoint(box.objectLeft(id), box.objectTop(id)) - before, c.delta) << c.key;
        } else {
            EXPECT_EQ(box.angle(id), c.turn) << c.key;
        }
    }
}

TEST_F(Keys, FirstHeldKeyInOrderWins) {
    const int id = picture(20, 20, 100, 100);
    box.bindKeys(id, 3, 0, kKeys);
    // Two keys held give one move, not a diagonal: left stays and top grows by 3.
    tick({Qt::Key_Right, Qt::Key_Down});  // down comes before right
    EXPECT_EQ(box.objectLeft(id), 100);
    EXPECT_EQ(box.objectTop(id), 103);
}

TEST_F(Keys, TimerRepeatsWhileHeld) {
    const int id = picture(20, 20, 10, 100);
    box.bindKeys(id, 5, 0, kKeys);
    // No tick is called here; the box's own timer has to notice the held key.
    HeldKeys::instance().setHeld(Qt::Key_Right, true);
    ASSERT_TRUE(testutil::waitUntil([&] { return box.objectLeft(id) >= 30; }));
    HeldKeys::instance().releaseAll();
    // However many times the timer fired, the way from 10 is made of whole steps of 5.
    EXPECT_EQ((box.objectLeft(id) - 10) % 5, 0);
}

TEST_F(Keys, NoNudgeWhenVisiblePixelsWouldLeaveOrAlreadyStickOut) {
    CartoonObject t;
    const int id = box.createObject(t, 0, 100, true);
    box.setPicture(id, makePng(40, 40, Qt::red, true));  // opaque 10..29
    box.bindKeys(id, 5, 0, kKeys);
    tick({Qt::Key_Left});  // opaque part from x 10 to 5: still inside
    EXPECT_EQ(box.objectLeft(id), -5);
    tick({Qt::Key_Left});  // to x 0..19: still inside
    EXPECT_EQ(box.objectLeft(id), -10);
    tick({Qt::Key_Left});  // x -5: out
    EXPECT_EQ(box.objectLeft(id), -10);

    // moveObject itself has no such limit, so it can put the object where the keys wouldn't. The
    // opaque part now starts at -15 + 10 = -5.
    box.moveObject(id, -15, 100);  // sticks out by 5: not even inward
    tick({Qt::Key_Right});
    EXPECT_EQ(box.objectLeft(id), -15);
}

TEST_F(Keys, TurnedObjectMovesAlongItsOwnAxes) {
    const int id = picture(20, 20, 100, 100);
    // Clockwise, so the step (0, -5) for up becomes (5, 0), and (-5, 0) for left becomes (0, -5).
    // The square picture keeps its top left at (100, 100).
    box.setAngle(id, 90);
    box.bindKeys(id, 5, 0, kKeys);
    tick({Qt::Key_Up});  // up: toward where its top faces, the right
    EXPECT_EQ(QPoint(box.objectLeft(id), box.objectTop(id)), QPoint(105, 100));
    tick({Qt::Key_Left});  // left: up the box
    EXPECT_EQ(QPoint(box.objectLeft(id), box.objectTop(id)), QPoint(105, 95));
}

TEST_F(Keys, BindingWithTurnKeysSwitchesRotateFollowOn) {
    const int id = picture(20, 20, 100, 100, Qt::red, false);
    // The keys include the two for turning, which would have no visible effect on an object whose
    // rotateFollow is off.
    box.bindKeys(id, 1, 0, kKeys);
    EXPECT_TRUE(box.rotateFollow(id));
}

TEST_F(Keys, IdOrStepBelowOneUnbinds) {
    const int id = picture(20, 20, 100, 100);
    for (auto [bindId, step] : std::vector<std::pair<int, int>>{{id, 0}, {0, 5}, {-1, 5}}) {
        // A working binding is made anew for each pair, so the call after it has something to
        // undo.
        box.bindKeys(id, 5, 0, kKeys);
        box.bindKeys(bindId, step, 0, kKeys);
        EXPECT_EQ(box.boundObject(), 0);
        tick({Qt::Key_Right});
        EXPECT_EQ(box.objectLeft(id), 100);
    }
}

TEST(HeldKeysTracker, TracksPressesByScanCodeAndSkipsAutoRepeat) {
    QWidget w;
    // A widget has no window handle before it is shown, and the tracker counts the events sent to
    // that window.
    w.show();
    QWindow* win = w.windowHandle();
    ASSERT_NE(win, nullptr);
    HeldKeys& keys = HeldKeys::instance();
    // This test doesn't use the fixture, so it clears the shared state itself.
    keys.releaseAll();
    // Press "[" and release it as "{" (Shift went down in between): the
    // same physical key, so it is up again.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier, 34, 0, 0, "[");
    QCoreApplication::sendEvent(win, &press);
    EXPECT_TRUE(keys.isHeld(Qt::Key_BracketLeft));
    // The last argument marks an auto-repeat, whose release comes while the key is still down, so
    // it must not count.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_BracketLeft, Qt::NoModifier, 34, 0, 0, "[", true);
    QCoreApplication::sendEvent(win, &repeatRelease);
    EXPECT_TRUE(keys.isHeld(Qt::Key_BracketLeft));
    // Another Qt key than the one pressed, but the same scan code 34, which is what pairs the two.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_BraceLeft, Qt::ShiftModifier, 34, 0, 0, "{");
    QCoreApplication::sendEvent(win, &release);
    EXPECT_FALSE(keys.isHeld(Qt::Key_BracketLeft));
    // Events on their way to a widget are not counted a second time.
    QKeyEvent toWidget(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 111, 0, 0);
    QCoreApplication::sendEvent(&w, &toWidget);
    EXPECT_FALSE(keys.isHeld(Qt::Key_Up));
}

}  // namespace
