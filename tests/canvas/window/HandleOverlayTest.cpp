#include "CanvasFixture.h"

#include "captions/CaptionBar.h"
#include "platform/skin/SkinButton.h"

#include <QScreen>
#include <QSignalSpy>

using testutil::makePng;
using testutil::waitUntil;

namespace {

// The real MainWindow with both captions on the canvas. The mouse goes in
// at MainWindow's window, as a user's would.
class Overlay : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        for (int i : {0, 1}) overlay->composition().setCaptionShown(i, true);
    }
    SkinLabel* caption(int tag) const { return overlay->caption(tag); }
    QPoint atOverlay(QPoint p) const { return overlay->mapTo(mw.get(), p); }
    void press(QPoint p) { QTest::mousePress(win, Qt::LeftButton, {}, atOverlay(p)); }
    void moveTo(QPoint p) { QTest::mouseMove(win, atOverlay(p)); }
    void release(QPoint p) { QTest::mouseRelease(win, Qt::LeftButton, {}, atOverlay(p)); }
    void drag(QPoint from, QPoint to) {
        press(from);
        moveTo(from + (to - from) / 2);
        moveTo(to);
        release(to);
    }
    QPoint handleCentre(int k) const { return overlay->handle(k)->geometry().center(); }
    // A point on the first line of caption `tag`'s letters.
    QPoint onLetters(int tag) const {
        const QRegion letters = overlay->letterRegion(tag - 1);
        return letters.isEmpty() ? QPoint(-1, -1) : letters.begin()->center();
    }
    // All eight handles show around caption `tag`.
    bool handlesFrame(int tag) const {
        const QRect r = caption(tag)->geometry();
        for (int k = 1; k <= 8; ++k) {
            if (overlay->handle(k)->isHidden() || overlay->handle(k)->pos() != HandleOverlay::handlePlace(k, r)) return false;
        }
        return true;
    }
};

TEST_F(Overlay, CaptionsStartAtTheirPlacesWithTheirTextsAndNoHandles) {
    EXPECT_EQ(caption(1)->objectName(), QString::fromUtf8("标签EX10"));
    EXPECT_EQ(caption(1)->tag(), 1);
    EXPECT_EQ(caption(1)->geometry(), QRect(56, 32, 304, 104));
    EXPECT_EQ(caption(2)->objectName(), QString::fromUtf8("标签EX11"));
    EXPECT_EQ(caption(2)->tag(), 2);
    EXPECT_EQ(caption(2)->geometry(), QRect(40, 149, 312, 227));
    EXPECT_TRUE(caption(1)->text().startsWith(QString::fromUtf8("本软件为免费软件，所有功能素材都是免费使用，禁止倒卖")));
    EXPECT_TRUE(caption(1)->font().bold());
    EXPECT_EQ(caption(1)->font().pointSize(), 17);
    EXPECT_EQ(caption(1)->textFormat(), Qt::PlainText);
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(overlay->handle(k)->objectName(), QString::fromUtf8("标签EX") + QString::number(k));
        EXPECT_EQ(overlay->handle(k)->size(), QSize(8, 8));
        EXPECT_TRUE(overlay->handle(k)->isHidden());
    }
    EXPECT_FALSE(overlay->following());
    EXPECT_EQ(state.OverlayTarget, 0);
}

TEST(HandlePlaces, FollowTheTableWithExactHalvesCutTowardZero) {
    const QRect r(-5, 10, 3, 7);  // L + W/2 = -3.5 -> -3; T + H/2 = 13.5 -> 13
    const QPoint expected[] = {{-13, 2}, {-3, 2}, {-2, 2}, {-13, 17}, {-3, 17}, {-2, 17}, {-13, 13}, {-2, 13}};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(HandleOverlay::handlePlace(k, r), expected[k - 1]) << k;
}

TEST_F(Overlay, PressAndDragMovesTheCaptionAndTheHandlesFollow) {
    drag(QPoint(100, 50), QPoint(130, 70));
    EXPECT_EQ(caption(1)->geometry(), QRect(86, 52, 304, 104));
    EXPECT_EQ(state.OverlayTarget, 1);
    EXPECT_EQ(caption(1)->highlight(), HandleOverlay::kHighlight);
    EXPECT_TRUE(overlay->following());
    EXPECT_TRUE(handlesFrame(1));
    EXPECT_EQ(overlay->composition().caption(0).box, QRect(86, 52, 304, 104));

    // The pointer counts only inside the pane: the caption cannot be
    // dragged out of reach.
    drag(QPoint(100, 60), QPoint(900, 60));
    EXPECT_EQ(caption(1)->x(), 86 + 399 - 100);
}

TEST_F(Overlay, HandlesResizeFromTheirEdgeOrCornerWithTheOppositeSideFixed) {
    drag(QPoint(100, 50), QPoint(100, 50));  // pick caption 1
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));
    ASSERT_EQ(caption(1)->geometry(), QRect(56, 32, 304, 104));
    const struct {
        int handle;
        QPoint by;
        QRect expected;
    } cases[] = {
        {6, {20, 10}, QRect(56, 32, 324, 114)},   // bottom-right: top-left stays
        {8, {-30, 25}, QRect(56, 32, 294, 114)},  // right edge: only the width
        {5, {7, -14}, QRect(56, 32, 294, 100)},   // bottom edge: only the height
        {1, {-10, -6}, QRect(46, 26, 304, 106)},  // top-left: bottom-right stays
        {7, {12, 3}, QRect(58, 26, 292, 106)},    // left edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));
        const QPoint from = handleCentre(c.handle);
        press(from);
        if (c.handle == 1) {
            // Only the top-left handle hides them all; the next tick shows them.
            EXPECT_TRUE(overlay->handle(6)->isHidden());
        }
        moveTo(from + c.by);
        release(from + c.by);
        EXPECT_EQ(caption(1)->geometry(), c.expected);
    }
    // Shrinking past the far side stops at a small caption that can still be
    // grabbed, with the far side where it was.
    const QRect before = caption(1)->geometry();
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));
    const QPoint from = handleCentre(6);
    press(from);
    moveTo(QPoint(5, 5));
    release(QPoint(5, 5));
    EXPECT_EQ(caption(1)->geometry(), QRect(before.topLeft(), QSize(8, 8)));
}

// The top-left handle's press hides the handles; the next tick shows them
// again, with the button still held and the caption not yet changed.
TEST_F(Overlay, TopLeftHandleHidesTheHandlesUntilTheNextTick) {
    drag(QPoint(100, 50), QPoint(100, 50));
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));
    const QRect before = caption(1)->geometry();
    press(handleCentre(1));
    EXPECT_TRUE(overlay->handle(1)->isHidden());
    EXPECT_TRUE(overlay->handle(6)->isHidden());
    EXPECT_TRUE(waitUntil([&] { return handlesFrame(1); }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(caption(1)->geometry(), before);
    release(handleCentre(1));
    EXPECT_EQ(caption(1)->geometry(), before);
}

TEST_F(Overlay, HandlesJumpToTheCaptionThePointerTouchesAndResizeIt) {
    drag(QPoint(100, 50), QPoint(100, 50));
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));

    moveTo(onLetters(2));  // over caption 2, no button
    EXPECT_EQ(state.OverlayTarget, 2);
    EXPECT_EQ(caption(2)->highlight(), HandleOverlay::kHighlight);
    EXPECT_EQ(caption(1)->highlight(), 0u);
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(2); }));

    const QRect start = caption(2)->geometry();
    const QPoint from = handleCentre(5);  // bottom edge of caption 2
    moveTo(from);
    press(from);
    moveTo(from + QPoint(40, -27));
    release(from + QPoint(40, -27));
    EXPECT_EQ(caption(2)->geometry(), start.adjusted(0, 0, 0, -27));
    EXPECT_EQ(caption(1)->geometry(), QRect(56, 32, 304, 104));

    moveTo(QPoint(395, 5));  // blank: the highlight goes
    EXPECT_EQ(caption(2)->highlight(), 0u);
}

TEST_F(Overlay, BlankAreaLetsTheCanvasHaveThePress) {
    setFaces({makePng(240, 240, Qt::red)});
    clickItem(mw->controls().faceList, 1);  // the notice, 11
    clickItem(mw->controls().faceList, 1);  // a face, 12, 72 x 72
    box->moveObject(12, -30, 300);          // left of caption 2, under the pane
    const QPoint onFace = overlay->mapFrom(mw.get(), atBox(QPoint(5, 320)));
    ASSERT_TRUE(overlay->rect().contains(onFace));
    ASSERT_FALSE(caption(2)->geometry().contains(onFace));

    press(onFace);
    release(onFace);
    EXPECT_EQ(state.SelectedObjectId, 12);

    // An emptied caption takes nothing: the face under its letters' place
    // has the press, until the caption has text again.
    const auto& ctl = mw->controls();
    const QPoint letters = onLetters(2);
    ctl.clearCaption2Button->click();
    EXPECT_TRUE(overlay->letterRegion(1).isEmpty());
    const QPoint faceAt = overlay->mapFrom(mw.get(), atBox(centreOf(12)));
    box->moveObject(12, box->objectLeft(12) + letters.x() - faceAt.x(), box->objectTop(12) + letters.y() - faceAt.y());
    const QPoint faceStart(box->objectLeft(12), box->objectTop(12));
    drag(letters, letters + QPoint(10, 20));
    EXPECT_EQ(QPoint(box->objectLeft(12), box->objectTop(12)), faceStart + QPoint(10, 20));
    EXPECT_EQ(caption(2)->geometry(), QRect(40, 149, 312, 227));

    ctl.captionBar->caption2Combo()->setText(QString::fromUtf8("又有字了"));
    EXPECT_EQ(caption(2)->text(), QString::fromUtf8("又有字了"));
    const QPoint again = onLetters(2);
    drag(again, again + QPoint(10, 20));
    EXPECT_EQ(QPoint(box->objectLeft(12), box->objectTop(12)), faceStart + QPoint(10, 20));
    EXPECT_EQ(caption(2)->geometry(), QRect(50, 169, 312, 227));
}

// A caption's box is larger than its letters and invisible: only the
// letters (and the handles while they show) take a press. Elsewhere in the
// box the picture under it is pressed, dragged and, picked in the layer
// list, moved; and a caption's box never takes what is meant for the other
// caption's letters beneath it.
TEST_F(Overlay, CaptionsTakeThePressOnlyOnTheirLetters) {
    const auto& ctl = mw->controls();
    ctl.captionBar->caption2Combo()->setText(QString::fromUtf8("短句"));
    const QRect box2 = caption(2)->geometry();
    const QRegion letters2 = overlay->letterRegion(1);
    ASSERT_FALSE(letters2.isEmpty());
    // Two letters at the box's top left, a few pixels around them.
    EXPECT_LT(letters2.boundingRect().width(), box2.width() / 2);
    EXPECT_LT(letters2.boundingRect().height(), box2.height() / 3);
    EXPECT_EQ(letters2.boundingRect().topLeft(), box2.topLeft() - QPoint(HandleOverlay::kLetterReach,
                                                                       HandleOverlay::kLetterReach));

    setFaces({makePng(240, 240, Qt::red)});
    clickItem(ctl.faceList, 1);  // the notice, 11
    clickItem(ctl.faceList, 1);  // a face, 12
    box->moveObject(12, 200, 280);
    const auto faceInPane = [&] { return overlay->mapFrom(mw.get(), atBox(centreOf(12))); };
    ASSERT_TRUE(box2.contains(faceInPane()));
    ASSERT_FALSE(letters2.contains(faceInPane()));

    QSignalSpy boxPressed(c, &CanvasController::boxPressed);
    QPoint from = faceInPane();
    drag(from, from + QPoint(-15, 10));
    EXPECT_EQ(boxPressed.count(), 1);
    EXPECT_EQ(state.SelectedObjectId, 12);
    EXPECT_EQ(QPoint(box->objectLeft(12), box->objectTop(12)), QPoint(185, 290));
    EXPECT_EQ(caption(2)->geometry(), box2);

    // Picked in the layer list, then dragged: the picture moves.
    clickItem(ctl.layerList, 2);
    ASSERT_EQ(state.SelectedObjectId, 12);
    from = faceInPane();
    drag(from, from + QPoint(20, 5));
    EXPECT_EQ(QPoint(box->objectLeft(12), box->objectTop(12)), QPoint(205, 295));
    EXPECT_EQ(caption(2)->geometry(), box2);

    // On the letters the caption takes it.
    from = onLetters(2);
    drag(from, from + QPoint(10, 20));
    EXPECT_EQ(state.OverlayTarget, 2);
    EXPECT_EQ(caption(2)->geometry(), box2.translated(10, 20));
    EXPECT_EQ(QPoint(box->objectLeft(12), box->objectTop(12)), QPoint(205, 295));

    // Caption 2's box laid over caption 1's letters takes none of them.
    overlay->composition().setCaptionBox(1, QRect(150, 20, 240, 300));
    const QPoint onCaption1(250, caption(1)->y() + 12);
    ASSERT_TRUE(overlay->letterRegion(0).contains(onCaption1));
    ASSERT_TRUE(caption(2)->geometry().contains(onCaption1));
    ASSERT_FALSE(overlay->letterRegion(1).contains(onCaption1));
    const QRect box1 = caption(1)->geometry();
    drag(onCaption1, onCaption1 + QPoint(-6, 4));
    EXPECT_EQ(state.OverlayTarget, 1);
    EXPECT_EQ(caption(1)->geometry(), box1.translated(-6, 4));
    EXPECT_EQ(caption(2)->geometry(), QRect(150, 20, 240, 300));
}

TEST_F(Overlay, AnEmptiedCaptionLeavesNoTextOnScreen) {
    // Dark pixels where caption 2 lies, in what the screen shows.
    const auto darkUnderCaption2 = [&] {
        const QImage shown = mw->screen()->grabWindow(mw->winId()).toImage();
        const QRect r(overlay->mapTo(mw.get(), caption(2)->pos()), caption(2)->size());
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) dark += qGray(shown.pixel(x, y)) < 80;
        return dark;
    };
    // Settled first: the window's first paint would cover up a missed repaint.
    QTest::qWait(200);
    ASSERT_GT(darkUnderCaption2(), 0);
    mw->controls().clearCaption2Button->click();
    EXPECT_TRUE(waitUntil([&] { return darkUnderCaption2() == 0; }, std::chrono::milliseconds(2000)));
}

TEST_F(Overlay, CanvasPressSliderAndMainWindowClickStopTheHandles) {
    const auto& ctl = mw->controls();
    drag(QPoint(100, 50), QPoint(100, 50));
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));

    // A click on MainWindow: the highlight goes and the handles stop following.
    clickOn(mw.get(), QPoint(740, 95));
    EXPECT_FALSE(overlay->following());
    EXPECT_EQ(caption(1)->highlight(), 0u);
    EXPECT_FALSE(overlay->handle(1)->isHidden());

    // The nudge slider hides them.
    ctl.nudgeSlider->setValue(ctl.nudgeSlider->value() + 1);
    EXPECT_TRUE(overlay->handle(1)->isHidden());

    // A press on the canvas (through the pane's blank area) stops it all.
    drag(QPoint(100, 50), QPoint(100, 50));
    ASSERT_TRUE(waitUntil([&] { return handlesFrame(1); }));
    QSignalSpy boxPressed(c, &CanvasController::boxPressed);
    press(QPoint(395, 5));
    release(QPoint(395, 5));
    EXPECT_EQ(boxPressed.count(), 1);
    EXPECT_FALSE(overlay->following());
    EXPECT_EQ(caption(1)->highlight(), 0u);
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(overlay->handle(k)->isHidden()) << k;
}

}  // namespace
