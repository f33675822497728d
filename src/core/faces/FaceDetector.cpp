#include "faces/FaceDetector.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

// The model in its plain serialized form (made at build time).
extern const unsigned char kFrontalFaceModel[];
extern const std::size_t kFrontalFaceModelSize;

namespace {

using Detector = dlib::frontal_face_detector;

// The detector as read from its plain form, once per process.
const Detector& readDetector() {
    static const Detector read = [] {
        Detector d;
        std::istringstream in(std::string(reinterpret_cast<const char*>(kFrontalFaceModel), kFrontalFaceModelSize));
        dlib::deserialize(d, in);
        return d;
    }();
    return read;
}

// The detector keeps scratch space while it runs, so each call takes one of
// its own: a copy of the one read, kept for the next calls.
std::mutex poolGate;
std::vector<std::unique_ptr<Detector>> pool;

std::unique_ptr<Detector> takeDetector() {
    {
        std::lock_guard lock(poolGate);
        if (!pool.empty()) {
            auto d = std::move(pool.back());
            pool.pop_back();
            return d;
        }
    }
    return std::make_unique<Detector>(readDetector());
}

void giveBack(std::unique_ptr<Detector> d) {
    std::lock_guard lock(poolGate);
    pool.push_back(std::move(d));
}

}  // namespace

std::vector<DetectedFace> detectFaces(const QImage& grey, double margin) {
    std::vector<DetectedFace> out;
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8) return out;
    dlib::array2d<unsigned char> image(grey.height(), grey.width());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* src = grey.constScanLine(y);
        std::copy(src, src + grey.width(), &image[y][0]);
    }
    auto detector = takeDetector();
    std::vector<dlib::rect_detection> found;
    (*detector)(image, found, margin);
    giveBack(std::move(detector));
    out.reserve(found.size());
    // The model's looks, in its order: front, left, right, front leaning
    // left, front leaning right.
    for (const dlib::rect_detection& d : found)
        out.push_back({QRect(int(d.rect.left()), int(d.rect.top()), int(d.rect.width()), int(d.rect.height())),
                       d.detection_confidence,
                       d.weight_index == 3 ? FaceLean::LeaningLeft
                       : d.weight_index == 4 ? FaceLean::LeaningRight
                                             : FaceLean::Upright});
    return out;
}
