#include "composition/Timeline.h"

#include "composition/MovingFrames.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

// Loops longer than this are as good as endless: the frame cap cuts them.
constexpr std::int64_t kLongestLoopMs = 3'600'000;

// The first frame boundary of `m` after `t` (the animation looping).
std::int64_t nextBoundary(const MovingFrames& m, std::int64_t t) {
    const std::int64_t d = m.durationMs();
    const std::int64_t base = t - t % d;
    const auto& starts = m.starts();
    const auto it = std::upper_bound(starts.begin(), starts.end(), t % d);
    return it == starts.end() ? base + d : base + *it;
}

}  // namespace

std::int64_t Timeline::delayMs(int frame) const {
    const auto k = static_cast<size_t>(frame);
    if (k >= starts.size()) return 0;
    return (k + 1 < starts.size() ? starts[k + 1] : loopMs) - starts[k];
}

std::int64_t Timeline::loopTime(std::int64_t elapsedMs) const {
    if (loopMs <= 0) return 0;
    if (elapsedMs < 0) elapsedMs = 0;
    if (plays > 0 && elapsedMs >= loopMs * plays) return starts.back();
    return elapsedMs % loopMs;
}

int Timeline::frameAt(std::int64_t loopTimeMs) const {
    const auto it = std::upper_bound(starts.begin(), starts.end(), loopTimeMs);
    return std::max(0, static_cast<int>(it - starts.begin()) - 1);
}

Timeline makeTimeline(const std::vector<const MovingFrames*>& all, int maxFrames) {
    Timeline t;
    t.starts = {0};
    std::vector<const MovingFrames*> moving;
    for (const MovingFrames* m : all)
        if (m && m->count() > 1 && m->durationMs() > 0) moving.push_back(m);
    if (moving.empty()) return t;

    std::int64_t loop = 1;
    bool endless = false;
    int mostPlays = 0;
    for (const MovingFrames* m : moving) {
        loop = std::min(kLongestLoopMs + 1, std::lcm(loop, m->durationMs()));
        endless = endless || m->plays() == 0;
        mostPlays = std::max(mostPlays, m->plays());
    }
    t.plays = endless ? 0 : mostPlays;
    t.fullLoopMs = loop > kLongestLoopMs ? -1 : loop;

    std::int64_t now = 0;
    while (true) {
        std::int64_t next = std::numeric_limits<std::int64_t>::max();
        for (const MovingFrames* m : moving) next = std::min(next, nextBoundary(*m, now));
        now = next;
        if (now >= loop) break;
        if (now - t.starts.back() < Timeline::kMinFrameMs) {
            // Too short to show: the frame that starts now takes its place.
            if (t.starts.size() > 1) t.starts.back() = now;
            continue;
        }
        if (t.frameCount() == maxFrames) {
            t.cut = true;
            loop = now;
            break;
        }
        t.starts.push_back(now);
    }
    // The loop's last frame is too short as well: the one before runs on.
    if (t.starts.size() > 1 && loop - t.starts.back() < Timeline::kMinFrameMs) t.starts.pop_back();
    t.loopMs = loop;
    return t;
}
