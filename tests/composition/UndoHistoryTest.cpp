// The history on a bare composition, without any window.
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "composition/UndoHistory.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Bound, and sharing the pictures' pixels.
TEST(UndoHistoryModel, KeepsTheLastStepsOnlyAndNeverCopiesPixels) {
    Composition model;
    UndoHistory history(model, 3);
    QImage photo(2000, 1500, QImage::Format_ARGB32);
    photo.fill(Qt::green);
    const int id = model.addPicture(photo, QPoint(0, 0));
    history.closeStep();
    const uchar* pixels = model.picture(id)->source().constBits();
    for (int step = 1; step <= 5; ++step) {
        model.movePicture(id, step * 10, 0);
        (void)renderComposition(model);  // the picture is rendered (and its turned copy kept) each step
        history.closeStep();
    }
    EXPECT_EQ(history.undoCount(), 3);
    while (history.undo()) {
    }
    // Three steps back from the fifth move is the second.
    EXPECT_EQ(model.picture(id)->left(), 20);
    EXPECT_EQ(model.picture(id)->source().constBits(), pixels);
    EXPECT_EQ(history.redoCount(), 3);
    history.redo();
    EXPECT_EQ(model.picture(id)->left(), 30);
    // A new change drops what could be redone.
    model.movePicture(id, 0, 5);
    history.closeStep();
    EXPECT_EQ(history.redoCount(), 0);
    EXPECT_FALSE(history.redo());
}

TEST(UndoHistoryModel, ChangesOfOneTurnAreOneStepAndAChangeBackIsNone) {
    Composition model;
    UndoHistory history(model);
    QImage face(20, 20, QImage::Format_ARGB32);
    face.fill(Qt::red);
    const int id = model.addPicture(face, QPoint(0, 0));
    model.setZoom(id, 500, 500);
    model.setLayer(id, 3);
    QTest::qWait(20);
    EXPECT_EQ(history.undoCount(), 1);
    model.movePicture(id, 5, 5);
    model.movePicture(id, 0, 0);
    QTest::qWait(20);
    EXPECT_EQ(history.undoCount(), 1);
    history.undo();
    EXPECT_EQ(model.pictureCount(), 0);
}

}  // namespace
