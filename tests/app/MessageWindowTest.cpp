/*
 * Runs ShowMessage() and inspects the MessageWindow boxes it leaves or shows. A call with a
 * positive time blocks in an event loop, so those tests look at the box from single-shot timers
 * set beforehand; a call with a time below one returns at once and the box is examined afterwards.
 * Boxes are found through the application's list of top-level widgets, shared by the whole
 * process, so the fixture clears it around each test and settle() must run before a clicked box is
 * expected to be gone.
 */
#include "app/MessageWindow.h"

#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QList<MessageWindow*> openBoxes() {
    QList<MessageWindow*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<MessageWindow*>(w)) boxes.append(box);
    }
    return boxes;
}

// Lets pending deferred deletions run.
void settle() {
    // processEvents() alone does not carry out deleteLater() outside a running event loop, so
    // these events are sent explicitly; the null receiver means every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

class MessageWindowTest : public ::testing::Test {
protected:
    void SetUp() override { settle(); }
    void TearDown() override {
        // The loop walks a list made beforehand, so deleting a box, which changes the
        // application's own list, does not disturb it.
        for (MessageWindow* b : openBoxes()) delete b;
    }
};

}  // namespace

TEST_F(MessageWindowTest, AutoCloseKeepsOtherEventsRunningAndDestroysTheBox) {
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(10);

    // Seen from inside the wait: the box with its text, no text buttons, on top.
    QPointer<MessageWindow> seen;
    // The starting values are the failing ones: if the timer never finds exactly one box, the
    // checks below fail instead of passing unseen.
    bool sawRightButton = true, sawLeftButton = true, onTop = false;
    QString seenText;
    QObject scope;  // timers bound to it die with the test
    QTimer::singleShot(100, &scope, [&] {
        const auto boxes = openBoxes();
        if (boxes.size() != 1) return;
        seen = boxes.front();
        seenText = seen->messageLabel()->text();
        sawRightButton = seen->rightButton()->isVisible();
        sawLeftButton = seen->leftButton()->isVisible();
        onTop = seen->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });

    QElapsedTimer clock;
    clock.start();
    ShowMessage(500, QString(), QString(), QString::fromUtf8("亲~ 已经保存好啦~"));
    const qint64 took = clock.elapsed();

    // The 10 ms of slack allows for coarse timers. In 500 ms the 10 ms timer could tick about 50
    // times, so more than 10 proves the loop ran even on a slow machine.
    EXPECT_GE(took, 490);
    EXPECT_LT(took, 3000);
    EXPECT_GT(ticks, 10) << "other timers must keep running while the box waits";
    EXPECT_EQ(seenText, QString::fromUtf8("亲~ 已经保存好啦~"));
    EXPECT_FALSE(sawRightButton);
    EXPECT_FALSE(sawLeftButton);
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(seen.isNull()) << "the box is destroyed when the time is up";
    EXPECT_TRUE(openBoxes().isEmpty());
}

TEST_F(MessageWindowTest, BoxClosedEarlyIsLeftAloneWhenTheTimeIsUp) {
    QPointer<MessageWindow> closedBox;
    QObject scope;
    QTimer::singleShot(50, &scope, [&] {
        const auto boxes = openBoxes();
        // A failed ASSERT here leaves only the lambda, not the test; the failure is still
        // recorded.
        ASSERT_EQ(boxes.size(), 1);
        closedBox = boxes.front();
        auto* close = closedBox->findChild<SkinButton*>(QString::fromUtf8("按钮EX1"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
    });
    // A second box opened by another handler during the wait must survive the
    // first box's auto-close.
    QTimer::singleShot(120, &scope, [] { ShowMessage(0, QString::fromUtf8("确认"), QString(), QString::fromUtf8("second")); });

    // The order is: first box closed at 50 ms, second opened at 120 ms, first box's time up at 300
    // ms.
    ShowMessage(300, QString(), QString(), QString::fromUtf8("first"));
    settle();

    EXPECT_TRUE(closedBox.isNull());
    const auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front()->messageLabel()->text(), QString::fromUtf8("second"));
}

TEST_F(MessageWindowTest, TimeBelowOneStaysUntilAButtonIsClicked) {
    // Each text button destroys the box; the small minimise-look button does not.
    struct Case {
        int time;
        const char* clicked;
        bool destroys;
    };
    for (const Case c : {Case{0, "按钮EX3", true}, Case{-5, "按钮EX4", true}, Case{0, "按钮EX2", false}}) {
        SCOPED_TRACE(c.clicked);
        QElapsedTimer clock;
        clock.start();
        // The second argument labels the right button and the third the left one.
        ShowMessage(c.time, QString::fromUtf8("确认"), QString::fromUtf8("取消"), QString::fromUtf8("请联网再试一试哦"));
        EXPECT_LT(clock.elapsed(), 400);

        auto boxes = openBoxes();
        ASSERT_EQ(boxes.size(), 1);
        QPointer<MessageWindow> box = boxes.front();
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->rightButton()->text(), QString::fromUtf8("确认"));
        EXPECT_EQ(box->leftButton()->text(), QString::fromUtf8("取消"));
        EXPECT_TRUE(box->rightButton()->isVisible());
        EXPECT_TRUE(box->leftButton()->isVisible());

        // The condition is never true, so the full 50 ms pass, in which a box wrongly given a
        // timer could vanish.
        testutil::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_FALSE(box.isNull()) << "a box without a time stays";
        QTest::mouseClick(box->findChild<SkinButton*>(QString::fromUtf8(c.clicked)), Qt::LeftButton);
        settle();
        EXPECT_EQ(box.isNull(), c.destroys);
        // Needed after the button that keeps the box, or it would be counted with later ones; for
        // a destroyed box the pointer is null and delete does nothing.
        delete box.data();
    }
}

TEST_F(MessageWindowTest, ControlsSitAtTheirPlaces) {
    ShowMessage(0, QString::fromUtf8("右"), QString::fromUtf8("左"), QString::fromUtf8("m"));
    auto boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    MessageWindow* box = boxes.front();
    EXPECT_EQ(box->size(), QSize(380, 244));
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(box->parentWidget(), nullptr);
    const struct {
        const char* name;
        QRect place;
    } expected[] = {
        {"窗口EX1", {0, 0, 380, 244}},   {"标签EX1", {24, 48, 336, 128}}, {"按钮EX4", {199, 190, 72, 32}},
        {"按钮EX3", {285, 190, 72, 32}}, {"按钮EX2", {307, 11, 20, 20}},  {"按钮EX1", {341, 11, 20, 20}},
    };
    // geometry() is relative to the parent. 窗口EX1 starts at 0,0, so a control has the same numbers
    // whether it sits in that widget or directly in the box.
    for (const auto& e : expected) {
        auto* w = box->findChild<QWidget*>(QString::fromUtf8(e.name));
        ASSERT_NE(w, nullptr) << e.name;
        EXPECT_EQ(w->geometry(), e.place) << e.name;
    }
}
