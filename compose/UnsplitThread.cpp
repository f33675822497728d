/*
 * Moves a job onto a pool thread while the caller blocks on a semaphore, which also keeps the
 * locals captured by reference alive.
 */
#include "UnsplitThread.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <mutex>

namespace {
std::mutex roomMutex;

void widen(int by) {
    // Reading the count and writing it back are two steps; without the lock, two callers at once
    // could lose a change.
    const std::lock_guard lock(roomMutex);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + by);
}
}  // namespace

void runUnsplit(const std::function<void()>& work) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    widen(1);
    QSemaphore done;
    pool->start([&] {
        struct Release {
            QSemaphore& s;
            ~Release() { s.release(); }
        } release{done};
        work();
    });
    done.acquire();
    widen(-1);
}
