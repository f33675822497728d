/*
 * Works on one placed face with presses, drags, wheel notches and held keys, and reads the outcome
 * from the box and `state`. `SetUp` leaves the notice as 11 and the face as 12 at a known place,
 * so expected positions can be worked out by hand. Most tests begin with `select`, because the
 * press sets the selection, the target, the dots and the key binding that later gestures depend
 * on. Held keys are read by the box's timer, not by events, so tests that use them have to wait.
 */
#include "CanvasFixture.h"

#include "canvas/CanvasGeometry.h"

#include "captions/CaptionBar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

using testutil::makePng;

namespace {

class Manipulation : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        setFaces({makePng(240, 240, Qt::red)});
        clickItem(mw->controls().faceList, 1);  // the notice, 11
        clickItem(mw->controls().faceList, 1);  // a face, 12, at 300 per-mille
        box->moveObject(12, 150, 160);          // 72 x 72, centre (186, 196)
    }
    // Aims at the object's present centre, so it still hits after a move or zoom, provided nothing
    // else lies on top there.
    void select(int id) { clickBox(centreOf(id)); }
    QPoint leftTop(int id) const { return QPoint(box->objectLeft(id), box->objectTop(id)); }
};

TEST_F(Manipulation, ObjectPressSelectsTargetsShowsDotsAndBindsKeys) {
    QSignalSpy boxPressed(c, &CanvasController::boxPressed);
    select(12);
    EXPECT_EQ(boxPressed.count(), 1);
    EXPECT_EQ(state.SelectedObjectId, 12);
    EXPECT_EQ(state.TargetObjectId, 12);
    EXPECT_TRUE(box->isObjectVisible(5));
    EXPECT_EQ(box->boundObject(), 12);
    EXPECT_EQ(state.RotateMode, HandleTurn::Stopped);

    // This point is outside the notice too, which ends at 379.
    clickBox(QPoint(390, 5));  // empty canvas
    EXPECT_EQ(state.SelectedObjectId, 0);
    EXPECT_EQ(state.TargetObjectId, 0);
    EXPECT_FALSE(box->isObjectVisible(5));
    EXPECT_EQ(box->boundObject(), 0);
}

TEST_F(Manipulation, ClickAnywhereOnMainWindowClearsSelectionAndBindingButNotTarget) {
    const auto& ctl = mw->controls();
    QSignalSpy released(c, &CanvasController::mainWindowReleased);
    struct Place {
        const char* name;
        QWidget* widget;
        QPoint at;
    };
    // The two list points have to miss the items: a click on a face would swap the target's
    // picture, and one on a layer row would select that picture.
    for (const Place& p : {Place{"faceList", ctl.faceList->viewport(), QPoint(100, 500)},
                           Place{"layerList", ctl.layerList->viewport(), QPoint(30, 300)},
                           Place{"sliderCaption", ctl.sliderCaption, QPoint(5, 5)},
                           Place{"window", mw.get(), QPoint(740, 95)}}) {
        // The previous round's click cleared the selection and binding, so both are set up again.
        select(12);
        ASSERT_EQ(box->boundObject(), 12) << p.name;
        // The spy keeps counting across rounds, so each click is measured against the count just
        // before it.
        const int before = released.count();
        clickOn(p.widget, p.at);
        EXPECT_EQ(state.SelectedObjectId, 0) << p.name;
        EXPECT_EQ(box->boundObject(), 0) << p.name;
        EXPECT_EQ(state.TargetObjectId, 12) << p.name;
        EXPECT_EQ(released.count(), before + 1) << p.name;
    }
    // A click in the canvas is none of MainWindow's.
    const int before = released.count();
    select(12);
    EXPECT_EQ(released.count(), before);
    EXPECT_EQ(state.SelectedObjectId, 12);
}

TEST_F(Manipulation, StripReleaseHidesDotsAndClearsSelection) {
    select(12);
    // The box starts at -1 and is 397 wide, so it ends at x = 395 and 398 falls on the strip
    // beside it.
    clickOn(c->canvasWindow(), QPoint(398, 200));
    EXPECT_EQ(state.SelectedObjectId, 0);
    EXPECT_FALSE(box->isObjectVisible(1));
}

TEST_F(Manipulation, DragKeepsTheGrabOffsetAndTheDotsFollow) {
    pressBox(QPoint(160, 180));  // 10, 20 into the face
    EXPECT_EQ(state.DragOffset, QPoint(10, 20));
    moveBox(QPoint(200, 200));
    moveBox(QPoint(260, 230));
    // Pointer minus grab offset: 260 - 10 and 230 - 20. The move in between leaves no trace in the
    // result.
    EXPECT_EQ(leftTop(12), QPoint(250, 210));
    // Dot 1 sits 8 pixels up and left of the picture's corner; dot 6 starts at the opposite
    // corner, 250 + 72 and 210 + 72.
    EXPECT_EQ(leftTop(1), QPoint(242, 202));
    EXPECT_EQ(leftTop(6), QPoint(322, 282));
    releaseBox(QPoint(260, 230));
    EXPECT_EQ(state.Dragging, 0);
    moveBox(QPoint(100, 100));  // released: no more dragging
    EXPECT_EQ(leftTop(12), QPoint(250, 210));
    EXPECT_TRUE(box->isObjectVisible(1));
}

TEST_F(Manipulation, DotTwoTurnsTheSelectedObjectTowardThePointer) {
    select(12);
    const QPoint centre = state.HandleCentre;
    ASSERT_EQ(centre, QPoint(186, 196));
    // Dot 2 is the one above the middle of the top edge, so pressing it starts at angle 0.
    pressBox(box->opaqueRect(2).center());
    EXPECT_EQ(state.RotateMode, HandleTurn::Turning);
    EXPECT_EQ(state.SelectedObjectId, 12);  // pressing the handle selects nothing
    struct Case {
        const char* where;
        QPoint offset;
        int angle;
    };
    // Angles run clockwise from straight up, and y grows downward, so (0, -80) is above. A pointer
    // exactly on the centre gives no direction, and the last angle, 270, stays.
    for (const Case& k : {Case{"above", {0, -80}, 0}, Case{"right", {80, 0}, 90}, Case{"below", {0, 80}, 180},
                          Case{"left", {-80, 0}, 270}, Case{"centre", {0, 0}, 270}}) {
        moveBox(centre + k.offset);
        EXPECT_EQ(box->angle(12), k.angle) << k.where;
    }
    EXPECT_EQ(centreOf(12), centre);  // turning keeps the centre
    releaseBox(centre + QPoint(-80, 0));
    EXPECT_EQ(state.RotateMode, HandleTurn::Stopped);  // the release ends turning
    // This spot would give 90 if the turn were still going on.
    moveBox(centre + QPoint(80, 0));
    EXPECT_EQ(box->angle(12), 270);
}

// The turn is about the picture's centre where it is when dot 2 is pressed:
// moved and zoomed since it was selected, an arc of N degrees around it
// turns it by N degrees.
TEST_F(Manipulation, DotTwoTurnsAboutWhereThePictureIsNow) {
    pressBox(centreOf(12));
    moveBox(centreOf(12) + QPoint(60, 40));
    releaseBox(centreOf(12) + QPoint(60, 40));
    wheel(120);
    wheel(120);
    // Read after the drag and the zoom, so the arcs below are measured about the picture's present
    // centre.
    const QPoint centre = centreOf(12);
    // Without this difference the test could not tell the present centre from the one stored at
    // selection.
    ASSERT_NE(centre, state.HandleCentre);  // where it was selected
    pressBox(box->opaqueRect(2).center());
    ASSERT_EQ(state.RotateMode, HandleTurn::Turning);
    const double radius = centre.y() - box->opaqueRect(2).center().y();
    for (const int arc : {10, 30, 60, -45}) {
        const double a = arc * M_PI / 180.0;
        // A point on the circle through dot 2, `arc` degrees clockwise from the top: sine gives x,
        // and the minus before cosine turns it upward.
        moveBox(centre + QPoint(qRound(radius * std::sin(a)), -qRound(radius * std::cos(a))));
        // Brings the angle into -180 to 179 so that it compares with a negative arc: 315 becomes
        // 495 % 360 - 180 = -45.
        const int turned = (box->angle(12) + 180) % 360 - 180;
        // One degree of slack, because the pointer can only stand on whole pixels.
        EXPECT_NEAR(turned, arc, 1) << arc;
    }
    releaseBox(centre);
}

// Arrows and brackets typed into a text field are typing: the selected
// picture neither moves nor turns while a caption or a size field has the
// keyboard.
TEST_F(Manipulation, HeldKeysActOnlyWhileNoTextFieldHasTheKeyboard) {
    select(12);
    ASSERT_EQ(box->boundObject(), 12);
    const QPoint at = leftTop(12);
    // Held for a while: the box's own 5 ms timer reads the keys.
    auto hold = [&](Qt::Key key) {
        // Sets the key state directly, without a key event; 30 ms leaves room for several timer
        // ticks.
        HeldKeys::instance().setHeld(key, true);
        QTest::qWait(30);
        HeldKeys::instance().setHeld(key, false);
    };
    CaptionBar* bar = mw->controls().captionBar;
    for (QWidget* field : std::initializer_list<QWidget*>{bar->caption1Combo(), bar->widthEdit()}) {
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field) << field->objectName().toStdString();
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_BracketLeft, Qt::Key_BracketRight})
            hold(key);
        EXPECT_EQ(leftTop(12), at) << field->objectName().toStdString();
        EXPECT_EQ(box->angle(12), 0) << field->objectName().toStdString();
    }
    // The same hold now moves and turns the picture, which shows that the fields' focus kept it
    // still above, not too short a wait.
    box->setFocus();
    hold(Qt::Key_Right);
    EXPECT_GT(box->objectLeft(12), at.x());
    hold(Qt::Key_BracketRight);
    EXPECT_GT(box->angle(12), 0);
}

TEST_F(Manipulation, WheelStartsFromTheSelectedObjectsOwnZoom) {
    select(12);
    const QPoint centre = centreOf(12);
    struct Step {
        int delta, zoom;
    };
    // A notch up adds 50 and a notch down takes 100, with a floor of 100: 300 goes to 350, 250,
    // 150, then 100 instead of 50, stays there, and rises to 150.
    for (const Step& s : {Step{120, 350}, Step{-120, 250}, Step{-120, 150}, Step{-120, 100}, Step{-120, 100},
                          Step{120, 150}}) {
        wheel(s.delta);
        EXPECT_EQ(box->zoomX(12), s.zoom);
        EXPECT_EQ(box->zoomY(12), s.zoom);
        // Sizes and positions are whole pixels, so the centre may shift slightly as the zoom
        // changes.
        EXPECT_LE((centreOf(12) - centre).manhattanLength(), 2) << s.zoom;
    }
    EXPECT_EQ(leftTop(1), leftTop(12) - QPoint(8, 8));  // the dots follow

    // Carrying on from the face's 150 would give 200; the notice's own 900 gives 950.
    clickBox(QPoint(30, 370));  // the notice at 900: no carry-over from the face
    ASSERT_EQ(state.SelectedObjectId, 11);
    wheel(120);
    EXPECT_EQ(box->zoomX(11), 950);
    // One notch would reach 20030, so the result shows the upper limit of 20000, and a further
    // notch stays there.
    box->setZoom(11, 19980, 19980);
    wheel(120);
    EXPECT_EQ(box->zoomX(11), 20000);
    wheel(120);
    EXPECT_EQ(box->zoomX(11), 20000);

    clickBox(QPoint(390, 390));  // nothing selected: nothing zooms
    wheel(-120);
    EXPECT_EQ(box->zoomX(12), 150);
}

TEST_F(Manipulation, SliderSetsTheNudgeStepAndZeroStopsNudging) {
    auto* slider = mw->controls().nudgeSlider;
    QSignalSpy changed(c, &CanvasController::nudgeSliderChanged);
    select(12);
    // Zero hides the dots and unbinds the keys, but the selection stays, which is what the later
    // rebinding relies on.
    slider->setValue(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(box->isObjectVisible(1));
    EXPECT_EQ(box->boundObject(), 0);
    HeldKeys::instance().setHeld(Qt::Key_Right, true);
    QTest::qWait(30);
    EXPECT_EQ(leftTop(12), QPoint(150, 160));
    // Released before the step is set, so that the picture doesn't start moving while the binding
    // is checked.
    HeldKeys::instance().releaseAll();

    slider->setValue(5);
    // Moving the slider off zero binds the selected picture again without another press.
    EXPECT_EQ(box->boundObject(), 12);
    EXPECT_EQ(box->boundStep(), 5);
    HeldKeys::instance().setHeld(Qt::Key_Right, true);
    // Waits for the distance, not for a fixed time, since the number of ticks in a given time
    // varies.
    ASSERT_TRUE(testutil::waitUntil([&] { return box->objectLeft(12) >= 170; }));
    HeldKeys::instance().releaseAll();
    // The picture may have gone past 170 by now, so the check is for whole steps of 5 from 150,
    // not for an exact place.
    EXPECT_EQ((box->objectLeft(12) - 150) % 5, 0);
    EXPECT_EQ(box->objectTop(12), 160);
}

}  // namespace
