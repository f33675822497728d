#pragma once

#include "platform/Limits.h"

#include <cstdint>
#include <vector>

class MovingFrames;

// When the picture as a whole changes while its moving pictures play, all
// from one start: the union of their frame boundaries over their common
// loop, shorter animations looping within it. This is both what the canvas
// plays and what a moving picture is saved as, frame for frame.
struct Timeline {
    // Frames of a saved moving picture at most; a longer common loop is cut
    // after this many frames.
    static constexpr int kMaxFrames = kMaxSavedFrames;
    // A GIF frame shorter than this shows for 100 ms in browsers: boundaries
    // closer together are merged, the later one kept.
    static constexpr int kMinFrameMs = 20;

    // When each frame starts, from 0; a single 0 for a picture that holds still.
    std::vector<std::int64_t> starts;
    // Length of one loop (0 when nothing moves).
    std::int64_t loopMs = 0;
    // How often the loop runs: 0 for ever (when any moving picture loops for
    // ever), else as often as the moving picture that runs most.
    int plays = 0;
    // The common loop was longer than kMaxFrames frames and was cut;
    // `fullLoopMs` is its whole length (-1 when beyond an hour).
    bool cut = false;
    std::int64_t fullLoopMs = 0;

    bool moves() const { return starts.size() > 1; }
    int frameCount() const { return static_cast<int>(starts.size()); }
    std::int64_t delayMs(int frame) const;
    // The time within the loop that `elapsedMs` after the start shows: the
    // loop repeats; after the last run the end of the loop stays.
    std::int64_t loopTime(std::int64_t elapsedMs) const;
    // The frame shown at `loopTimeMs` within the loop.
    int frameAt(std::int64_t loopTimeMs) const;
};

// The timeline of the moving pictures given; `maxFrames` caps it.
Timeline makeTimeline(const std::vector<const MovingFrames*>& moving, int maxFrames = Timeline::kMaxFrames);
