#include "app/AppState.h"
#include "app/MainWindow.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "export/CanvasCapture.h"
#include "export/SaveAndCopy.h"
#include "platform/CartoonBox.h"
#include "platform/PictureDecoder.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>

namespace {

// The panes as MainWindow lays them out: the canvas pane at (297, 112) with a
// red block in it, the overlay over it with one highlighted caption label
// and one visible handle label.
struct Panes : ::testing::Test {
    AppState overlayState;
    QWidget main;
    CanvasWindow* canvas = new CanvasWindow(&main);
    HandleOverlay* overlay = new HandleOverlay(overlayState, &main);
    QWidget* block = new QWidget(canvas);
    SkinLabel* caption = overlay->caption(1);
    SkinLabel* handle = overlay->handle(6);

    Panes() {
        main.resize(1100, 667);
        canvas->move(297, 112);
        overlay->move(297, 112);
        overlay->raise();
        block->setGeometry(20, 20, 100, 100);
        block->setAutoFillBackground(true);
        QPalette pal = block->palette();
        pal.setColor(QPalette::Window, Qt::red);
        block->setPalette(pal);
        overlay->caption(2)->hide();
        caption->setText("caption");
        caption->setFont(QFont());
        caption->setGeometry(200, 200, 150, 60);
        caption->setTextColor(Qt::black);
        caption->setHighlight(qRgba(0, 0, 255, 255));  // loud, so a leak shows
        handle->setGeometry(350, 260, 8, 8);
        handle->show();
        handle->setHighlight(qRgba(0, 0, 0, 255));
        main.show();
    }
};

TEST_F(Panes, TheCaptureShowsTheCompositionWithoutEditingMarks) {
    bool boxMarksHidden = false;
    int hideCalls = 0;
    const QImage shot = renderCanvasArea(canvas, overlay, [&](bool hide) {
        boxMarksHidden = hide;
        ++hideCalls;
    });
    ASSERT_EQ(shot.size(), QSize(400, 400));
    EXPECT_EQ(shot.format(), QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(70, 70), qRgb(255, 0, 0));      // the block, where it lies
    EXPECT_EQ(shot.pixel(300, 300), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(354, 264), qRgb(255, 255, 255));  // no handle
    EXPECT_EQ(shot.pixel(345, 255), qRgb(255, 255, 255));  // no highlight behind the caption
    int dark = 0;  // but its text
    for (int y = 200; y < 260; ++y)
        for (int x = 200; x < 350; ++x) dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    EXPECT_EQ(hideCalls, 2);
    EXPECT_FALSE(boxMarksHidden);
    // Everything is as it was on screen afterwards.
    EXPECT_EQ(caption->highlight(), qRgba(0, 0, 255, 255));
    EXPECT_TRUE(handle->isVisible());
}

int bluePixels(const QImage& img, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.blue() > 150 && c.red() < 100 && c.green() < 100;
        }
    return n;
}

TEST_F(Panes, SaveButtonSavesTheBoxWithoutItsHandleDots) {
    CartoonBox* box = canvas->box();
    // The box's fixed ids: 1-8 handle dots (one shown), 9-10 text objects,
    // then the pictures.
    const int dot = box->createObject(canvas->handleDotTemplate(), 300, 50, true);
    ASSERT_EQ(dot, 1);
    for (int id = 2; id <= 8; ++id) box->createObject(canvas->handleDotTemplate(), 0, 0, false);
    for (int id = 9; id <= 10; ++id) box->createObject(canvas->textTemplate(), 0, 0, false);
    const int picture = box->createObject(canvas->pictureTemplate(), 150, 250, true);
    ASSERT_EQ(picture, 11);
    box->setPicture(picture, testutil::makePng(100, 100, Qt::green));
    // Control: a plain drawing of the pane shows the dot.
    const QRect dotArea(295, 45, 25, 25);
    ASSERT_GT(bluePixels(renderCanvasArea(canvas, overlay), dotArea), 5);

    testutil::SandboxDir run;
    run.mkdir("cache/My picture/默认图库");
    AppState state;
    state.RunDirectory = run.path();
    MainWindowControls c;
    c.canvasWindow = canvas;
    c.handleOverlay = overlay;
    CaptionBar bar(&main);
    SkinComboBox gallery(&main);
    c.captionBar = &bar;
    c.galleryCombo = &gallery;
    SetUpSaveAndCopy(state, c);

    bar.widthEdit()->setText("200");
    bar.heightEdit()->setText(" 200");
    bar.saveButton()->click();  // returns when the 500 ms message has closed
    const auto file = run / "cache/My picture/默认图库/1.jpg";
    const QImage saved = decodePicture(testutil::readFile(file));
    ASSERT_EQ(saved.size(), QSize(200, 200));
    EXPECT_EQ(bluePixels(saved, QRect(dotArea.topLeft() / 2, dotArea.size() / 2)), 0);
    const QColor red = saved.pixelColor(35, 35);        // the block at (70, 70)
    const QColor green = saved.pixelColor(90, 140);     // the picture at (180, 280)
    EXPECT_TRUE(red.red() > 200 && red.green() < 60) << red.name().toStdString();
    EXPECT_TRUE(green.green() > 200 && green.red() < 60) << green.name().toStdString();
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(200, 200));
    EXPECT_EQ(state.SavedPictureNumber, 1);
    EXPECT_EQ(gallery.text(), QString::fromUtf8("默认图库"));
    EXPECT_TRUE(box->isObjectVisible(dot));
}

}  // namespace
