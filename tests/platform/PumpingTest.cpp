/*
 * Both tests queue a call on qApp and start a timer, then check which callbacks the pumping
 * function ran and how long it took. A QCoreApplication must already exist, since qApp receives
 * the queued calls.
 */
#include "platform/Pumping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

TEST(Pumping, PumpMessagesRunsWhatIsQueuedAndNeverWaits) {
    bool queuedRan = false;
    bool laterRan = false;
    // Queued delivery only posts the call, so the flag stays false until events are dispatched.
    QMetaObject::invokeMethod(qApp, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QTimer later;  // goes with the test, so it never fires into a later one
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [&] { laterRan = true; });
    later.start(1000);
    QElapsedTimer clock;
    clock.start();
    PumpMessages();
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(laterRan);
    EXPECT_LT(clock.elapsed(), 500);
}

TEST(Pumping, WaitPumpingWaitsItsTimeInEachUnitWhileEventsRun) {
    const struct {
        long long amount;
        WaitUnit unit;
        // The time taken must lie in [atLeastMs, below): one second passes at 1000 to 2999 ms.
        qint64 atLeastMs;
        qint64 below;
    } cases[] = {{0, WaitUnit::Milliseconds, 0, 500},
                   {300, WaitUnit::Milliseconds, 300, 2000},
                   {1, WaitUnit::Seconds, 1000, 3000},
                   {0, WaitUnit::Hours, 0, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " in unit " << static_cast<int>(c.unit));
        bool queuedRan = false;
        int ticks = 0;
        QMetaObject::invokeMethod(qApp, [&] { queuedRan = true; }, Qt::QueuedConnection);
        // Declared after ticks, so it is destroyed before the counter its callback refers to.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitPumping(c.amount, c.unit));
        const qint64 took = clock.elapsed();
        EXPECT_TRUE(queuedRan) << "what was pending is dispatched during the wait";
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LT(took, c.below);
        // A 300 ms wait has room for about 15 ticks of 20 ms, so 5 allows for delays; a zero wait
        // may end before the first.
        if (c.atLeastMs >= 300) {
            EXPECT_GE(ticks, 5) << "timers keep firing while it waits";
        }
    }
}
