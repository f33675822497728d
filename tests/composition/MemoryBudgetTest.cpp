#include "composition/MemoryBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr std::int64_t kMb = std::int64_t(1) << 20;

// The budget for a test, put back after it.
struct Budget {
    explicit Budget(std::int64_t bytes) : before(memory::budget()) { memory::setBudget(bytes); }
    ~Budget() { memory::setBudget(before); }
    std::int64_t before;
};

}  // namespace

TEST(MemoryBudget, AReservationWaitsForWhatAnotherSceneGivesBack) {
    // Scenes share half of 64 MB. One holds 24 MB; another asking for 16 MB
    // waits, and gets it as soon as the first ends, well before its wait.
    const Budget budget(64 * kMb);
    std::promise<void> held, done;
    std::thread first([&] {
        const memory::SceneScope scene;
        ASSERT_EQ(memory::reserve(24 * kMb), memory::Verdict::Fits);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    {
        const memory::SceneScope scene;
        EXPECT_EQ(memory::reserve(16 * kMb), memory::Verdict::Busy) << "without a wait it is busy at once";
        std::thread release([&] {
            std::this_thread::sleep_for(100ms);
            done.set_value();
        });
        const auto start = Clock::now();
        EXPECT_EQ(memory::reserve(16 * kMb, 10s, [] { return false; }), memory::Verdict::Fits);
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 90ms);
        EXPECT_LT(waited, 5s);
        EXPECT_EQ(memory::reservedByScene(), 16 * kMb);
        release.join();
    }
    first.join();
    // Everything was given back: the whole share fits again.
    const memory::SceneScope scene;
    EXPECT_EQ(memory::reserve(32 * kMb), memory::Verdict::Fits);
}

TEST(MemoryBudget, AWaitEndsBusyWhenGivenUpOrTooLongAndNeverFitsAtOnce) {
    const Budget budget(64 * kMb);
    std::promise<void> held, done;
    std::thread other([&] {
        const memory::SceneScope scene;
        ASSERT_EQ(memory::reserve(24 * kMb), memory::Verdict::Fits);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    struct Row {
        const char* name;
        std::int64_t bytes;
        std::chrono::milliseconds wait;
        std::chrono::milliseconds givenUpAfter;
        memory::Verdict verdict;
        std::chrono::milliseconds atLeast, atMost;
    };
    const Row rows[] = {
        {"waits its whole time", 16 * kMb, 300ms, 1h, memory::Verdict::Busy, 280ms, 3s},
        {"given up while waiting", 16 * kMb, 1h, 150ms, memory::Verdict::Busy, 140ms, 3s},
        {"more than the share", 33 * kMb, 1h, 1h, memory::Verdict::NeverFits, 0ms, 100ms},
    };
    for (const Row& r : rows) {
        const memory::SceneScope scene;
        const auto start = Clock::now();
        const auto givenUp = [&] { return Clock::now() - start >= r.givenUpAfter; };
        EXPECT_EQ(memory::reserve(r.bytes, r.wait, givenUp), r.verdict) << r.name;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, r.atLeast) << r.name;
        EXPECT_LT(took, r.atMost) << r.name;
        EXPECT_EQ(memory::reservedByScene(), 0) << r.name << ": nothing is held for a refused one";
    }
    done.set_value();
    other.join();
}

TEST(MemoryBudget, ScenesWaitingOnEachOtherDoNotWaitOut) {
    // Two scenes hold 15 MB each of the 32 and each wants 10 MB more: each
    // would wait for the other for as long as it may. One gives up at once
    // and the other gets its memory as soon as the first's is given back.
    const Budget budget(64 * kMb);
    memory::Verdict verdicts[2];
    Clock::duration took[2];
    std::atomic<int> holding{0};
    const auto scene = [&](int i) {
        const memory::SceneScope scope;
        ASSERT_EQ(memory::reserve(15 * kMb), memory::Verdict::Fits);
        ++holding;
        while (holding < 2) std::this_thread::yield();
        const auto begin = Clock::now();
        verdicts[i] = memory::reserve(10 * kMb, 10s, [] { return false; });
        took[i] = Clock::now() - begin;
    };
    std::thread a(scene, 0), b(scene, 1);
    a.join();
    b.join();
    EXPECT_EQ(std::count(std::begin(verdicts), std::end(verdicts), memory::Verdict::Busy), 1);
    EXPECT_EQ(std::count(std::begin(verdicts), std::end(verdicts), memory::Verdict::Fits), 1);
    EXPECT_LT(std::max(took[0], took[1]), 3s);
}
