#pragma once

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MessageWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "online/Endpoints.h"
#include "canvas/CartoonBox.h"
#include "platform/HeldKeys.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// The texts of the messages shown while `f` runs.
inline QStringList messagesDuring(const std::function<void()>& f) {
    QStringList seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* m = qobject_cast<MessageWindow*>(w);
            if (m && m->isVisible() && !seen.contains(m->messageLabel()->text())) seen << m->messageLabel()->text();
        }
    });
    poll.start(10);
    f();
    return seen;
}

// The real MainWindow (offscreen) with its canvas. The mouse goes in where
// a user's would, at MainWindow's window, so that MainWindow's own press and
// release rules see it before the control under the pointer.
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.RunDirectory = sandbox.path();
        endpoints = Endpoints::defaults();
        mw = std::make_unique<MainWindow>(state, endpoints);
        mw->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mw.get()));
        // The start-up notice comes after the first frame and takes the
        // keyboard; the canvas tests want MainWindow's.
        ASSERT_TRUE(testutil::waitUntil([] {
            const auto windows = QApplication::topLevelWidgets();
            return std::any_of(windows.begin(), windows.end(),
                               [](QWidget* w) { return w->objectName() == QLatin1String("NoticeWindow"); });
        }));
        QApplication::setActiveWindow(mw.get());
        win = mw->windowHandle();
        c = mw->controls().canvasController;
        ASSERT_NE(c, nullptr);
        box = c->box();
        overlay = mw->controls().handleOverlay;
        // The two captions lie over most of the canvas and take the mouse
        // there; tests that press the box itself want them out of the way.
        for (int i : {0, 1}) overlay->composition().setCaptionShown(i, false);
        HeldKeys::instance().releaseAll();
    }
    void TearDown() override { HeldKeys::instance().releaseAll(); }

    QPoint atBox(QPoint p) const { return box->mapTo(mw.get(), p); }
    void pressBox(QPoint p) { QTest::mousePress(win, Qt::LeftButton, {}, atBox(p)); }
    void moveBox(QPoint p) { QTest::mouseMove(win, atBox(p)); }
    void releaseBox(QPoint p) { QTest::mouseRelease(win, Qt::LeftButton, {}, atBox(p)); }
    void clickBox(QPoint p) {
        pressBox(p);
        releaseBox(p);
    }
    void clickOn(QWidget* w, QPoint local) { QTest::mouseClick(win, Qt::LeftButton, {}, w->mapTo(mw.get(), local)); }
    void clickItem(IconList* list, int item) { clickOn(list->viewport(), list->itemRect(item).center()); }

    // Lists of pictures as the asset browsers would fill them.
    void setFaces(const std::vector<QByteArray>& pictures) { fill(mw->controls().faceList, state.FacePictures, pictures); }
    void setBodies(const std::vector<QByteArray>& pictures) { fill(mw->controls().bodyList, state.BodyPictures, pictures); }

    // One wheel event over the box, `delta` (120 a notch) away from the user.
    void wheel(int delta) {
        const QPointF at(200, 200);
        QWheelEvent e(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box, &e);
    }
    // The centre of an object in box coordinates.
    QPoint centreOf(int id) const {
        return QPoint(box->objectLeft(id) + box->objectWidth(id) / 2, box->objectTop(id) + box->objectHeight(id) / 2);
    }
    std::vector<QString> layerRows() const {
        std::vector<QString> rows;
        IconList* list = mw->controls().layerList;
        for (int i = 1; i <= list->count(); ++i) rows.push_back(list->itemText(i));
        return rows;
    }

    testutil::SandboxDir sandbox;
    AppState state;
    Endpoints endpoints;
    std::unique_ptr<MainWindow> mw;
    QWindow* win = nullptr;
    CanvasController* c = nullptr;
    CartoonBox* box = nullptr;
    HandleOverlay* overlay = nullptr;

private:
    static void fill(IconList* list, std::vector<QByteArray>& store, const std::vector<QByteArray>& pictures) {
        list->removeAll();
        store = pictures;
        for (size_t i = 0; i < pictures.size(); ++i) list->appendItem();
    }
};
