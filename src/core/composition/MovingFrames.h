#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

// The frames of a moving picture and how long each shows: shared, never
// copied, by every holder of the picture (the canvas, undo, a copy kept
// aside), so a moving picture costs its decoded frames once.
class MovingFrames {
public:
    // `frames` all of one size; `delaysMs` one per frame, each at least 1;
    // `plays` how often the animation runs, 0 for ever.
    MovingFrames(std::vector<QImage> frames, std::vector<int> delaysMs, int plays);

    int count() const { return static_cast<int>(frames_.size()); }
    const QImage& frame(int index) const { return frames_[static_cast<size_t>(index)]; }
    // The rectangle of the frame's non-transparent pixels.
    const QRect& opaque(int index) const { return opaque_[static_cast<size_t>(index)]; }
    int delayMs(int index) const { return delays_[static_cast<size_t>(index)]; }
    // When each frame starts within one run, from 0.
    const std::vector<std::int64_t>& starts() const { return starts_; }
    std::int64_t durationMs() const { return duration_; }
    int plays() const { return plays_; }
    // The frame shown `timeMs` after the start of a run, the animation
    // looping.
    int frameAt(std::int64_t timeMs) const;
    // The bytes the frames hold.
    std::int64_t bytes() const;

private:
    std::vector<QImage> frames_;
    std::vector<int> delays_;
    std::vector<std::int64_t> starts_;
    std::int64_t duration_ = 0;
    int plays_ = 0;
    std::vector<QRect> opaque_;
};
