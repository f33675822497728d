/*
 * Keeps pictures in a vector where handle h lives in slot h - 1. A released slot is emptied but
 * never removed, so the other handles stay valid, and adding fills such slots before the vector
 * grows.
 */
#include "platform/ImageGroup.h"

#include "platform/PictureDecoder.h"

#include <algorithm>

void ImageGroup::initialise() {
    images_.clear();
    free_.clear();
    initialised_ = true;
}

int ImageGroup::addPicture(const QByteArray& bytes) {
    if (!initialised_) return -1;
    return addImage(decodePicture(bytes));
}

int ImageGroup::addImage(const QImage& image) {
    if (!initialised_ || image.isNull()) return -1;
    if (!free_.empty()) {
        // Lowest free handle first, so a refilled list gets its old handles back.
        const auto lowest = std::min_element(free_.begin(), free_.end());
        const int handle = *lowest;
        free_.erase(lowest);
        images_[static_cast<size_t>(handle - 1)] = image;
        return handle;
    }
    images_.push_back(image);
    return count();
}

int ImageGroup::handleOf(int index) const {
    if (index < 1 || index > count()) return -1;
    return index;
}

// The pointer leads into the vector: initialise() or an add that grows the group can make it
// dangle.
const QImage* ImageGroup::image(int handle) const {
    if (handle < 1 || handle > count()) return nullptr;
    const QImage& img = images_[static_cast<size_t>(handle - 1)];
    return img.isNull() ? nullptr : &img;
}

void ImageGroup::release(const std::vector<int>& handles) {
    for (int h : handles) {
        // Skipping empty slots keeps a handle given twice from entering the free list twice and
        // being handed to two pictures.
        if (h < 1 || h > count() || images_[static_cast<size_t>(h - 1)].isNull()) continue;
        images_[static_cast<size_t>(h - 1)] = QImage();
        free_.push_back(h);
    }
}
