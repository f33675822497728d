/*
 * Waits by running a local event loop that a single-shot timer ends, or drains the event queue
 * once without waiting.
 */
#include "platform/Pumping.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

void PumpMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

namespace {

long long millisecondsPer(WaitUnit unit) {
    switch (unit) {
        case WaitUnit::Milliseconds: return 1;
        case WaitUnit::Seconds: return 1000;
        case WaitUnit::Minutes: return 60000;
        case WaitUnit::Hours: return 3600000;
    }
    return 1;
}

}  // namespace

bool WaitPumping(long long amount, WaitUnit unit) {
    long long ms = amount * millisecondsPer(unit);
    // A negative amount counts as zero, so the timer fires as soon as the loop runs.
    if (ms < 0) ms = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The timer takes an int, so a longer wait is cut to 2147483647 ms, about 24.8 days.
    timer.start(static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
    loop.exec(QEventLoop::AllEvents);
    return true;
}
