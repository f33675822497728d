#include "UnsplitThread.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

// The work runs on one of the global pool's threads (where Qt does not split
// images), waits for it, and a call from inside runs in place.
TEST(UnsplitThread, RunsOnAPoolThreadAndNestsInPlace) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int room = pool->maxThreadCount();
    QThread* outer = nullptr;
    QThread* inner = nullptr;
    bool finished = false;
    runUnsplit([&] {
        outer = QThread::currentThread();
        runUnsplit([&] { inner = QThread::currentThread(); });
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_NE(outer, QThread::currentThread());
    EXPECT_TRUE(pool->contains(outer));
    EXPECT_EQ(inner, outer);
    EXPECT_EQ(pool->maxThreadCount(), room);
}

// More long-lived callers than the pool has threads (a service's workers)
// all run at once: a call that waited for room would never meet the others.
TEST(UnsplitThread, MoreCallersThanThePoolsThreadsRunTogether) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int room = pool->maxThreadCount();
    const int callers = room + 3;
    std::barrier meet(callers);
    std::atomic<int> met{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&] {
            runUnsplit([&] {
                meet.arrive_and_wait();
                ++met;
            });
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(met, callers);
    EXPECT_EQ(pool->maxThreadCount(), room);
}
