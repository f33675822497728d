/*
 * Checks that undo and redo work from the user's side of the real window: drags, wheel notches,
 * held arrow keys, typing, menu entries, shortcuts and dialogs. A gesture reaches the composition
 * through the window, the history groups the changes into steps, and the tests count the steps and
 * compare the state before and after taking them back. Steps are closed either by closeStep or by
 * a quiet time, so the waits between gestures are part of what is tested. Tests that move a
 * picture directly call closeStep before going on, or the move could run together with the gesture
 * that follows.
 */
#include "CanvasFixture.h"

#include "app/MainShortcuts.h"
#include "app/UndoGestures.h"
#include "canvas/CanvasCommands.h"
#include "canvas/CanvasGeometry.h"
#include "platform/HeldKeys.h"
#include "captions/CaptionBar.h"
#include "captions/CaptionColorPanel.h"
#include "captions/CaptionEditing.h"
#include "platform/skin/ColorPicker.h"
#include "platform/skin/SkinButton.h"
#include "composition/Renderer.h"
#include "composition/UndoHistory.h"

#include <QWheelEvent>

using testutil::makePng;

namespace {

class Undo : public CanvasTest {
protected:
    // The base set-up has to run first, because it provides the window the history is taken from.
    // The pictures placed here are closed off as a step of their own, so a test's first gesture
    // never merges with them.
    void SetUp() override {
        CanvasTest::SetUp();
        history = mw->controls().undoHistory;
        ASSERT_NE(history, nullptr);
        setFaces({makePng(240, 240, Qt::red)});
        clickItem(mw->controls().faceList, 1);  // the notice, 11
        clickItem(mw->controls().faceList, 1);  // a face, 12
        clickItem(mw->controls().faceList, 1);  // a face, 13
        ASSERT_TRUE(box->objectExists(13));
        history->closeStep();
    }
    QPoint leftTop(int id) const { return QPoint(box->objectLeft(id), box->objectTop(id)); }
    // Waits longer than the quiet time that ends a burst. The 150 ms on top leave room for a late
    // timer.
    void waitBurst() { QTest::qWait(UndoGestures::kBurstQuietMs + 150); }

    // Taken from the window's controls in SetUp and null until then.
    UndoHistory* history = nullptr;
};

TEST_F(Undo, EachGestureIsOneStep) {
    box->moveObject(13, 200, 200);
    history->closeStep();
    const int before = history->undoCount();
    const QPoint start = leftTop(13);
    // The rendered canvas is kept besides the numbers, so the last check also catches a difference
    // that position and zoom do not show.
    const QImage canvasBefore = renderComposition(box->composition());

    // A drag in many moves.
    const QPoint grip = centreOf(13);
    pressBox(grip);
    // The sixth move ends at grip - (60, 30), exactly where the button is released, so the release
    // itself adds no distance.
    for (int i = 1; i <= 6; ++i) moveBox(grip - QPoint(10 * i, 5 * i));
    releaseBox(grip - QPoint(60, 30));
    QTest::qWait(20);
    EXPECT_EQ(history->undoCount(), before + 1);
    const QPoint dragged = leftTop(13);
    // Makes sure the drag did something. Without a real change, the undo checks below would pass
    // on a history that restores nothing.
    ASSERT_NE(dragged, start);

    // A burst of wheel notches on the selected picture.
    const int zoom = box->zoomX(13);
    for (int i = 0; i < 4; ++i) wheel(120);
    waitBurst();
    EXPECT_EQ(history->undoCount(), before + 2);
    ASSERT_NE(box->zoomX(13), zoom);

    // A held arrow key, many key steps.
    HeldKeys::instance().setHeld(Qt::Key_Right, true);
    // The steps are driven by hand through keyTick while the key counts as held. The key is let go
    // afterwards because HeldKeys is one shared instance and would go on reporting it as held.
    for (int i = 0; i < 10; ++i) {
        box->keyTick();
        QTest::qWait(2);
    }
    HeldKeys::instance().setHeld(Qt::Key_Right, false);
    waitBurst();
    EXPECT_EQ(history->undoCount(), before + 3);

    // Undone in reverse order: the first undo takes back the arrow key and the second the wheel,
    // which leaves the picture where the drag put it. The third takes back the drag.
    ASSERT_TRUE(history->undo());
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(box->zoomX(13), zoom);
    EXPECT_EQ(leftTop(13), dragged);
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(leftTop(13), start);
    EXPECT_EQ(renderComposition(box->composition()), canvasBefore);
}

TEST_F(Undo, DeletedPictureComesBackWithItsIdLayerAndRow) {
    // The layer change is closed as its own step, so undoing the delete must bring the picture
    // back on layer 4 and not on the layer it had before.
    box->setLayer(12, 4);
    history->closeStep();
    const std::vector<QString> rows = layerRows();
    const QImage canvasBefore = renderComposition(box->composition());
    state.SelectedObjectId = 12;
    mw->controls().canvasCommands->deleteSelected();
    ASSERT_FALSE(box->objectExists(12));
    ASSERT_NE(layerRows(), rows);

    // Undo from the context menu.
    state.CanvasMenu.choose(state.CanvasMenu.itemNumbered(QString::fromUtf8("撤销")));
    ASSERT_TRUE(box->objectExists(12));
    EXPECT_EQ(box->layer(12), 4);
    EXPECT_EQ(layerRows(), rows);
    EXPECT_EQ(renderComposition(box->composition()), canvasBefore);

    // The menu entries are looked up by their shown text, so a changed label has to be changed
    // here too.
    state.CanvasMenu.choose(state.CanvasMenu.itemNumbered(QString::fromUtf8("重做")));
    EXPECT_FALSE(box->objectExists(12));
    // Delete all is one step too.
    mw->controls().canvasCommands->runCommand(CanvasCommands::Command::DeleteAll);
    ASSERT_FALSE(box->objectExists(13));
    history->undo();
    EXPECT_TRUE(box->objectExists(13));
    // Picture 12 was already gone when everything was deleted, so undoing that one step must not
    // bring it back.
    EXPECT_FALSE(box->objectExists(12));
}

TEST_F(Undo, TypingACaptionIsOneStepPerPauseAndTheBarFollows) {
    QComboBox* combo = mw->controls().captionBar->caption1Combo();
    const QString was = box->composition().caption(0).text;
    // The four texts follow each other without the event loop running in between, so no pause can
    // fall among them and they count as one step.
    for (const char* text : {"h", "he", "hel", "hello"}) combo->setEditText(QString::fromUtf8(text));
    QTest::qWait(UndoGestures::kTypingPauseMs + 200);
    combo->setEditText(QStringLiteral("hello you"));
    QTest::qWait(UndoGestures::kTypingPauseMs + 200);

    // The first undo goes back over the second pause only, from "hello you" to "hello". The
    // canvas, the combo box and the label must all agree after it.
    history->undo();
    EXPECT_EQ(box->composition().caption(0).text, QStringLiteral("hello"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("hello"));
    EXPECT_EQ(overlay->caption(1)->text(), QStringLiteral("hello"));
    history->undo();
    EXPECT_EQ(box->composition().caption(0).text, was);
    EXPECT_EQ(combo->currentText(), was);
    // Following the undo made no step of its own.
    EXPECT_EQ(history->redoCount(), 2);
}

// From the user's side: Ctrl+Z and Ctrl+Y on the window leave the selected
// picture selected, with its dots around it where it now is, as long as it
// exists; the caption swatch, the colour dialog and the font button show
// the caption as the undo left it.
TEST_F(Undo, SelectionAndCaptionControlsFollowUndoAndRedo) {
    const auto keys = [&](Qt::Key key) {
        QTest::keyClick(mw.get(), key, Qt::ControlModifier);
        QTest::qWait(20);
    };
    // The dots and their places are paired by index, so both lists must keep the same order. Each
    // dot must be visible and have its left top corner exactly at its place.
    const auto dotsAround = [&](int id) {
        const auto places =
            canvasgeo::handleDotPlaces(box->objectLeft(id), box->objectTop(id), box->objectWidth(id), box->objectHeight(id));
        for (size_t k = 0; k < places.size(); ++k) {
            const int dot = c->handleDots()[k];
            if (!box->isObjectVisible(dot) || QPoint(box->objectLeft(dot), box->objectTop(dot)) != places[k]) return false;
        }
        return true;
    };
    const auto dotsHidden = [&] {
        for (int dot : c->handleDots())
            if (box->isObjectVisible(dot)) return false;
        return true;
    };
    mw->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mw.get()));

    const QPoint grip = centreOf(13);
    pressBox(grip);
    moveBox(grip + QPoint(20, 10));
    releaseBox(grip + QPoint(40, 20));
    QTest::qWait(20);
    ASSERT_EQ(state.SelectedObjectId, 13);
    const QPoint dragged = leftTop(13);
    // The window takes the focus so that the keys reach its shortcuts and not a text field.
    mw->setFocus();
    keys(Qt::Key_Z);
    ASSERT_NE(leftTop(13), dragged);
    EXPECT_EQ(state.SelectedObjectId, 13);
    EXPECT_TRUE(dotsAround(13));
    keys(Qt::Key_Y);
    ASSERT_EQ(leftTop(13), dragged);
    EXPECT_TRUE(dotsAround(13));

    // Deleted, it comes back selected; deleted again by the redo, no dots.
    QTest::keyClick(mw.get(), Qt::Key_Delete);
    ASSERT_FALSE(box->objectExists(13));
    ASSERT_TRUE(dotsHidden());
    QTest::qWait(20);
    keys(Qt::Key_Z);
    ASSERT_TRUE(box->objectExists(13));
    EXPECT_TRUE(dotsAround(13));
    keys(Qt::Key_Y);
    ASSERT_FALSE(box->objectExists(13));
    EXPECT_TRUE(dotsHidden());

    // A colour, then a font, chosen for the captions and undone.
    const auto& ctl = mw->controls();
    ColorPicker* swatch = ctl.captionColorPanel->picker1();
    const QColor designColour = swatch->color();
    QColor dialogStart;
    QColor answer(Qt::red);
    // The hook takes the place of the colour dialog. It reads `answer` by reference, so setting
    // the variable later changes what the next click gets.
    swatch->chooseColor = [&](const QColor& from) {
        dialogStart = from;
        return answer;
    };
    QTest::mouseClick(swatch, Qt::LeftButton);
    QTest::qWait(20);
    ASSERT_EQ(box->composition().caption(0).color, QColor(Qt::red));
    ASSERT_EQ(swatch->color(), QColor(Qt::red));
    SkinButton* fontButton = ctl.captionBar->fontButton();
    const QString designFace = box->composition().caption(0).font.family();
    const QFont chosen(QStringLiteral("DejaVu Sans"), 20);
    ctl.captionBar->chooseFont = [&](const QFont&) { return std::optional<QFont>(chosen); };
    QTest::mouseClick(fontButton, Qt::LeftButton);
    QTest::qWait(20);
    ASSERT_EQ(fontButton->toolTip(), chosen.family());

    // The font was chosen last and is therefore undone first; the colour follows with the second
    // undo.
    keys(Qt::Key_Z);
    EXPECT_EQ(box->composition().caption(0).font.family(), designFace);
    EXPECT_EQ(fontButton->toolTip(), designFace);
    EXPECT_EQ(fontButton->text(), fontButtonText(*fontButton, designFace));
    keys(Qt::Key_Z);
    EXPECT_EQ(swatch->color(), designColour);
    answer = QColor();  // cancelled: only where the dialog starts counts
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ(dialogStart, designColour);
    // The cancelled dialog left both redos in place: the first brings the colour back, the second
    // the font.
    keys(Qt::Key_Y);
    keys(Qt::Key_Y);
    EXPECT_EQ(swatch->color(), QColor(Qt::red));
    EXPECT_EQ(fontButton->toolTip(), chosen.family());
}

TEST_F(Undo, KeysUndoRedoOnTheWindowButNotInATextField) {
    box->moveObject(13, 100, 100);
    history->closeStep();
    mw->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mw.get()));
    mw->setFocus();
    QTest::keyClick(mw.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(leftTop(13), QPoint(100, 100));
    QTest::keyClick(mw.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(leftTop(13), QPoint(100, 100));
    QTest::keyClick(mw.get(), Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Shift+Z is the second way to redo. The undo just before it moves the picture away, so
    // it is at (100, 100) again only if this key works.
    QTest::keyClick(mw.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(leftTop(13), QPoint(100, 100));

    QWidget* field = mw->controls().captionBar->caption1Combo()->lineEdit();
    field->setFocus();
    // The last check means something only while the field really has the keyboard, so that is made
    // sure of first.
    ASSERT_TRUE(HeldKeys::textFieldHasKeyboard());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(leftTop(13), QPoint(100, 100));
}

}  // namespace
