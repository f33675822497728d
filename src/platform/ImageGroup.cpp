/*
 * Keeps pictures in a vector and hands out handles that are positions counted from 1; adding
 * before initialise() fails with -1.
 */
#include "platform/ImageGroup.h"

#include "platform/PictureDecoder.h"

void ImageGroup::initialise() {
    images_.clear();
    initialised_ = true;
}

int ImageGroup::addPicture(const QByteArray& bytes) {
    if (!initialised_) return -1;
    return addImage(decodePicture(bytes));
}

int ImageGroup::addImage(const QImage& image) {
    if (!initialised_ || image.isNull()) return -1;
    images_.push_back(image);
    return count();
}

int ImageGroup::handleOf(int index) const {
    if (index < 1 || index > count()) return -1;
    return index;
}

const QImage* ImageGroup::image(int handle) const {
    if (handle < 1 || handle > count()) return nullptr;
    const QImage& img = images_[static_cast<size_t>(handle - 1)];
    return img.isNull() ? nullptr : &img;
}

// A released slot stays in place as a null image, so other handles keep their meaning: after
// releasing 2 of 3, image(2) gives nullptr and handle 3 still finds index 2.
void ImageGroup::release(const std::vector<int>& handles) {
    for (int h : handles) {
        if (h >= 1 && h <= count()) images_[static_cast<size_t>(h - 1)] = QImage();
    }
}
