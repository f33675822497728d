#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// What the process may hold in memory, shared out. Caches keep within their
// share of it (charging what they really hold: decoded sources, laid-out
// pictures, frames, glyphs) and evict to stay there; the pictures a scene
// decodes are reserved, from their headers' sizes before a pixel is
// allocated, against the scene's own limit and against what all scenes
// being made may hold together. So is what painting and encoding a scene
// take, before they start.
namespace memory {

enum class Share {
    RequestBodies,    // bodies read and waiting, all connections together
    DecodedPictures,  // decoded sources kept for the next scene
    LaidOutPictures,  // zoomed, turned and mirrored pictures kept
    MovingFrames,     // the frames of moving pictures kept
    Glyphs,           // glyph outlines and images kept for captions
    Scenes,           // pictures being decoded for scenes, all together
    KeptPhotos,       // photos sent to find faces, kept to be named by id
    Thumbnails,       // asset thumbnails made at the sizes pages ask for
};

struct SceneCharge {
    std::int64_t reserved = 0;
};

namespace detail {
inline std::atomic<std::int64_t> budget{std::int64_t(1024) << 20};
inline std::atomic<std::int64_t> inScenes{0};
inline thread_local SceneCharge* scene = nullptr;
// Told whenever a scene gives back what it reserved, so that one waiting
// for memory tries again at once.
inline std::mutex releasedMutex;
inline std::condition_variable released;
// What the scenes waiting for more hold (under releasedMutex).
inline std::int64_t heldByWaiting = 0;

// Adds `bytes` to what all scenes hold unless that passes `limit`.
inline bool tryTake(std::int64_t bytes, std::int64_t limit) {
    std::int64_t now = inScenes.load();
    do {
        if (now + bytes > limit) return false;
    } while (!inScenes.compare_exchange_weak(now, now + bytes));
    return true;
}
}  // namespace detail

// The whole process's budget, set once at start (1 GB unless set).
inline void setBudget(std::int64_t bytes) { detail::budget = bytes; }
inline std::int64_t budget() { return detail::budget; }

// What one use may hold: a fixed part of the budget. Scenes being made get
// half, the caches and the bodies the rest between them (the parts add up
// to the whole budget).
inline std::int64_t shareOf(Share share) {
    const std::int64_t b = budget();
    switch (share) {
    case Share::RequestBodies: return b / 8;
    case Share::DecodedPictures: return b / 8;
    case Share::LaidOutPictures: return b / 16;
    case Share::MovingFrames: return b / 32;
    case Share::Glyphs: return b / 32;
    case Share::KeptPhotos: return b / 32 * 3;
    case Share::Thumbnails: return b / 32;
    case Share::Scenes: break;
    }
    return b / 2;
}

// What reserving for a scene came to.
enum class Verdict {
    Fits,
    Busy,       // not now: other scenes hold what is left; it may fit later
    NeverFits,  // more than one scene may ever hold
};

// For its lifetime, the pictures decoded on the calling thread are one
// scene's: reserved by reserve() and given back at its end. A scope opened
// inside another joins it.
class SceneScope {
public:
    SceneScope() : outer_(detail::scene) {
        if (!outer_) detail::scene = &charge_;
    }
    ~SceneScope() {
        if (outer_) return;
        detail::inScenes -= charge_.reserved;
        detail::scene = nullptr;
        if (charge_.reserved == 0) return;
        // Taken and let go so that a waiter between its try and its wait
        // cannot miss this.
        { const std::lock_guard lock(detail::releasedMutex); }
        detail::released.notify_all();
    }
    SceneScope(const SceneScope&) = delete;
    SceneScope& operator=(const SceneScope&) = delete;

private:
    SceneCharge* outer_;
    SceneCharge charge_;
};

// Reserves `bytes` for the current scene (Fits without a scope: work that
// is no scene's is not counted here). When other scenes hold what is left,
// it waits for them to give it back, at most `wait` and only while
// `givenUp()` is false, woken as soon as one does; Busy after that. What
// could never fit is NeverFits at once.
template <class GivenUp>
Verdict reserve(std::int64_t bytes, std::chrono::milliseconds wait, GivenUp givenUp) {
    SceneCharge* s = detail::scene;
    if (!s) return Verdict::Fits;
    const std::int64_t limit = shareOf(Share::Scenes);
    if (s->reserved + bytes > limit) return Verdict::NeverFits;
    if (!detail::tryTake(bytes, limit)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        std::unique_lock lock(detail::releasedMutex);
        detail::heldByWaiting += s->reserved;
        struct Waiting {
            std::int64_t held;
            ~Waiting() { detail::heldByWaiting -= held; }
        } waiting{s->reserved};
        for (;;) {
            if (detail::tryTake(bytes, limit)) break;
            if (givenUp() || std::chrono::steady_clock::now() >= until) return Verdict::Busy;
            // When every scene that holds memory waits for more, none
            // would give any back: one holding some gives up at once (its
            // memory goes back as its scope ends) and the others go on.
            if (s->reserved > 0 && detail::inScenes.load() <= detail::heldByWaiting) return Verdict::Busy;
            // Woken by a release; the step bounds how late a given-up
            // request notices.
            detail::released.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
        }
    }
    s->reserved += bytes;
    return Verdict::Fits;
}

// The same without waiting: Busy at once when other scenes hold the rest.
inline Verdict reserve(std::int64_t bytes) {
    return reserve(bytes, std::chrono::milliseconds(0), [] { return true; });
}

// What all scenes being made hold now.
inline std::int64_t heldByScenes() { return detail::inScenes.load(); }

// What the current scene has reserved so far.
inline std::int64_t reservedByScene() { return detail::scene ? detail::scene->reserved : 0; }

}  // namespace memory
