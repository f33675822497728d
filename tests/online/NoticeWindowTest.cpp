/*
 * Drives a NoticeWindow through its life in a Fixture: opening with the donor text, fading out
 * after a double-click, and starting the caller's update timer when it goes away. The tests watch
 * the window's own timers and pump the event loop until a condition holds.
 */
#include "OnlineFixture.h"

#include "online/NoticeWindow.h"
#include "platform/Pumping.h"
#include "platform/skin/SkinInputs.h"

#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QTest>

#include <gtest/gtest.h>

using namespace onlinetest;

TEST(NoticeWindow, ShowsTheDonorListAsItIsAtOpening) {
    Fixture f;
    f.state.DonorText = "张三 10元\n<i>李四</i>";
    QWidget owner;
    QTimer updateTimer;
    NoticeWindow* n = openNoticeWindow(f.context, &owner, &updateTimer);
    EXPECT_EQ(n->parentWidget(), &owner);
    EXPECT_TRUE(n->isWindow());
    EXPECT_TRUE(n->isVisible());
    EXPECT_EQ(n->size(), QSize(1085, 647));
    EXPECT_EQ(n->opacity(), 255);
    EXPECT_TRUE(n->donorBox()->isReadOnly());
    // The markup must show up literally, which proves that the donor text is inserted as plain
    // text and not as HTML.
    EXPECT_EQ(n->donorBox()->toPlainText(), u("张三 10元\n<i>李四</i>"));
    // Not filled in later.
    f.state.DonorText = "王五";
    PumpMessages();
    EXPECT_EQ(n->donorBox()->toPlainText(), u("张三 10元\n<i>李四</i>"));
    EXPECT_EQ(n->movie()->state(), QMovie::Running);
    EXPECT_EQ(QImageReader(n->movie()->fileName()).size(), QSize(300, 200));
    EXPECT_GT(n->movie()->frameCount(), 1);
    EXPECT_FALSE(updateTimer.isActive());
    delete n;
}

// Double-click: 17 ticks of 50 ms fade and raise it, the 18th closes it, and
// its end starts the update timer for 5 s; a second double-click changes
// nothing.
TEST(NoticeWindow, DoubleClickFadesAndStartsTheUpdateTimer) {
    Fixture f;
    QWidget owner;
    QTimer updateTimer;
    // The window deletes itself after the fade, so a QPointer is needed to see it become null.
    QPointer<NoticeWindow> n = openNoticeWindow(f.context, &owner, &updateTimer);
    const int top = n->y();
    std::vector<int> opacities;
    std::vector<int> tops;
    // Connected after the window's own handler, so each entry holds the state after that tick: the
    // first opacity is 240, not 255.
    QObject::connect(n->fadeTimer(), &QTimer::timeout, n, [&] {
        opacities.push_back(n->opacity());
        tops.push_back(n->y());
    });
    QTest::mouseDClick(n, Qt::LeftButton, {}, QPoint(100, 600));
    EXPECT_TRUE(n->fadeTimer()->isActive());
    EXPECT_EQ(n->fadeTimer()->interval(), 50);
    // Waits until the fade is under way, so that the second double-click would show up as extra or
    // uneven ticks if it restarted anything.
    ASSERT_TRUE(testutil::waitUntil([&] { return opacities.size() >= 3; }));
    QTest::mouseDClick(n, Qt::LeftButton, {}, QPoint(100, 600));
    ASSERT_TRUE(testutil::waitUntil([&] { return n.isNull(); }, std::chrono::milliseconds(4000)));

    ASSERT_EQ(opacities.size(), 18u);
    for (int k = 0; k < 17; ++k) {
        SCOPED_TRACE(k);
        // Steps of 15 take 255 to exactly 0 at the 17th tick, by which time the window has risen
        // 17 times 50, or 850 pixels.
        EXPECT_EQ(opacities[k], std::max(0, 255 - 15 * (k + 1)));
        EXPECT_EQ(tops[k], top - 50 * (k + 1));
    }
    EXPECT_EQ(opacities[17], 0);
    EXPECT_EQ(tops[17], top - 850);
    EXPECT_TRUE(updateTimer.isActive());
    EXPECT_EQ(updateTimer.interval(), 5000);
}

// The notice's end leads, one timer tick later, to the use count and the
// automatic check; the timer does not fire again.
TEST(NoticeWindow, UpdateTimerTicksOnce) {
    Fixture f("<html>Mugsmith3.9</html>");
    f.setIni("up", "up", "y");
    QWidget owner;
    QTimer updateTimer;
    NoticeWindow* n = openNoticeWindow(f.context, &owner, &updateTimer);
    // Deleting the window directly, without the fade, is enough to start the update timer.
    delete n;
    ASSERT_TRUE(updateTimer.isActive());
    // Changing the interval of a running timer restarts it, so the test need not wait the full 5
    // seconds.
    updateTimer.setInterval(20);
    ASSERT_TRUE(testutil::waitUntil([&] { return !openWindows("UpdateWindow").empty(); }));
    EXPECT_FALSE(updateTimer.isActive());
    // The count is polled for, since it may reach the site later than the update window opens.
    EXPECT_TRUE(testutil::waitUntil(
        [&] { return sitetest::counterPage(*f.http, "7") == sitetest::counterText(1, 1); }));
}
