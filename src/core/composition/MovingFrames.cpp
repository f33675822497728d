/*
 * Lays the frames' delays end to end as start times within one run, which frameAt searches to find
 * the frame for a moment.
 */
#include "composition/MovingFrames.h"

#include "composition/PlacedPicture.h"

#include <algorithm>

MovingFrames::MovingFrames(std::vector<QImage> frames, std::vector<int> delaysMs, int plays)
    : frames_(std::move(frames)), delays_(std::move(delaysMs)), plays_(std::max(0, plays)) {
    delays_.resize(frames_.size(), 100);
    for (int& d : delays_) {
        d = std::max(1, d);
        starts_.push_back(duration_);
        duration_ += d;
    }
    // Measured once here: a frame change then costs no scan of its pixels.
    for (const QImage& f : frames_) opaque_.push_back(alphaBounds(f));
}

int MovingFrames::frameAt(std::int64_t timeMs) const {
    if (frames_.size() < 2 || duration_ <= 0) return 0;
    // The second modulo brings negative times into the run too. Delays of 100 and 50 give starts 0
    // and 100: time -10 becomes 140, frame 1.
    const std::int64_t local = ((timeMs % duration_) + duration_) % duration_;
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), local);
    return static_cast<int>(it - starts_.begin()) - 1;
}

std::int64_t MovingFrames::bytes() const {
    std::int64_t total = 0;
    for (const QImage& f : frames_) total += f.sizeInBytes();
    return total;
}
