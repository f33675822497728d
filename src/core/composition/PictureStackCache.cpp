/*
 * Flattens the lowest pictures whose stamps match the last frame's into image_, then draws that
 * image and paints the remaining pictures over it. held_ lists what image_ contains, so the two
 * must change together.
 */
#include "composition/PictureStackCache.h"

#include "composition/Composition.h"
#include "composition/PlacedPicture.h"

#include <QPainter>

#include <algorithm>

namespace {

std::size_t commonPrefix(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(ia - a.begin());
}

QRect wholeArea() { return QRect(QPoint(0, 0), Composition::kPictureArea.size()); }

}  // namespace

void PictureStackCache::paint(QPainter& painter, const std::vector<const PlacedPicture*>& pictures,
                              std::size_t flattenable, const QRect& area) {
    now_.clear();
    for (std::size_t i = 0; i < flattenable; ++i) now_.push_back(pictures[i]->stamp());

    // What stayed since the last frame is likely to stay in the next ones:
    // that much of the stack is flattened.
    const std::size_t still = commonPrefix(now_, last_);
    // From here last_ holds this frame's stamps, and the older ones in now_ are overwritten next
    // time.
    std::swap(last_, now_);
    if (commonPrefix(last_, held_) < held_.size()) held_.clear();  // a held picture changed: start over
    // held_ is now a prefix of this stack, so new pictures can go on top: with 2 held and 4 still,
    // pictures 2 and 3 are added.
    if (still > held_.size()) flatten(pictures, held_.size(), still);

    std::size_t first = 0;
    if (held_.empty()) {
        painter.fillRect(area, Qt::white);
    } else {
        painter.drawImage(area.topLeft(), image_, area);
        first = held_.size();
    }
    for (std::size_t i = first; i < pictures.size(); ++i) pictures[i]->paint(painter, area);
}

void PictureStackCache::flatten(const std::vector<const PlacedPicture*>& pictures, std::size_t from, std::size_t to) {
    if (image_.isNull()) image_ = QImage(wholeArea().size(), QImage::Format_RGB32);
    // Starting from 0 means held_ was empty, and image_ may still show pictures dropped from it.
    if (from == 0) image_.fill(Qt::white);
    QPainter painter(&image_);
    for (std::size_t i = from; i < to; ++i) {
        pictures[i]->paint(painter, wholeArea());
        held_.push_back(pictures[i]->stamp());
    }
}
