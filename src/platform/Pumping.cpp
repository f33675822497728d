/*
 * Dispatches Qt events from inside a call: one pass over what is pending, or a nested loop that a
 * single-shot timer ends.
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

bool WaitPumping(long long amount, int unit) {
    long long factor = 1;
    switch (unit) {
        case 1: factor = 1000; break;
        case 2: factor = 60000; break;
        case 3: factor = 3600000; break;
        default: factor = 1; break;
    }
    long long ms = amount * factor;
    if (ms < 0) ms = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes an int, so a longer wait is capped: 600 hours is 2,160,000,000 ms and is cut to
    // 2,147,483,647.
    timer.start(static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
    loop.exec(QEventLoop::AllEvents);
    return true;
}
