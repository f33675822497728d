#include "faces/FaceFinding.h"

#include "faces/FaceDetector.h"
#include "platform/Cancellation.h"
#include "platform/PictureDecoder.h"

#include <algorithm>
#include <cmath>

FindingCopy findingCopy(const QImage& picture) {
    FindingCopy copy;
    if (picture.isNull()) return copy;
    const double pixels = double(picture.width()) * picture.height();
    copy.scale = std::sqrt(kFindingPixels / pixels);
    const QSize size(std::max(1, int(std::lround(picture.width() * copy.scale))),
                     std::max(1, int(std::lround(picture.height() * copy.scale))));
    // Grey first: a third of the pixels to scale.
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    copy.grey = grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return copy;
}

namespace {

// The detector's boxes on `copy` in the pixels of a photo of `photoSize`,
// biggest first.
std::vector<QRect> facesIn(const QImage& copy, QSize photoSize) {
    std::vector<QRect> faces;
    if (copy.isNull()) return faces;
    const double sx = double(photoSize.width()) / copy.width();
    const double sy = double(photoSize.height()) / copy.height();
    for (const QRect& r : detectFaces(copy)) {
        const QRect inPhoto(int(std::lround(r.x() * sx)), int(std::lround(r.y() * sy)),
                            int(std::lround(r.width() * sx)), int(std::lround(r.height() * sy)));
        const QRect kept = inPhoto.intersected(QRect(QPoint(0, 0), photoSize));
        if (!kept.isEmpty()) faces.push_back(kept);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const QRect& a, const QRect& b) {
        return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
    });
    return faces;
}

// A JPEG's brightness decoded straight at the eighth of its size nearest
// above the detector's size, so that neither its colour nor a scaling is
// paid for; null when the photo is no JPEG libjpeg can give as grey.
QImage greyCopyOfJpeg(const QByteArray& bytes, const PictureHeader& header) {
    const double pixels = double(header.size.width()) * header.size.height();
    const int eighths = std::clamp(int(std::ceil(8 * std::sqrt(kFindingPixels / pixels) - 0.05)), 1, 8);
    QImage grey = decodeJpegGrey(bytes, eighths);
    if (grey.isNull()) return grey;
    grey = orientedUpright(grey, header.orientation);
    // Near enough to the detector's size as it is; a big photo's eighth
    // may still be well above it, a small photo's whole well below.
    const double ratio = double(grey.width()) * grey.height() / kFindingPixels;
    if (ratio > 1.3 || ratio < 0.8) grey = findingCopy(grey).grey;
    return grey;
}

}  // namespace

std::vector<QRect> findFaces(const Photo& photo) { return facesIn(findingCopy(photo.image).grey, photo.size); }

PhotoFindingCopy findingCopyOfPhoto(const QByteArray& bytes) {
    PhotoFindingCopy out;
    if (bytes.size() > kMaxPictureFileBytes) {
        out.problem = PhotoProblem::TooManyBytes;
        return out;
    }
    const PictureHeader header = readPictureHeader(bytes);
    if (header.size.isValid() && pictureSizeProblem(header.size) == PictureProblem::None) {
        out.grey = greyCopyOfJpeg(bytes, header);
        if (!out.grey.isNull()) {
            out.photoSize = header.orientation >= 5 ? header.size.transposed() : header.size;
            return out;
        }
    }
    const PhotoLoad load = loadPhoto(bytes, PhotoScale{kFindingPixels, kMaxPicturePixels});
    out.problem = load.problem;
    if (load.problem != PhotoProblem::None) return out;
    out.photoSize = load.photo.size;
    out.grey = findingCopy(load.photo.image).grey;
    return out;
}

FoundFaces findFacesInPhoto(const QByteArray& bytes) {
    const PhotoFindingCopy copy = findingCopyOfPhoto(bytes);
    FoundFaces out;
    out.problem = copy.problem;
    out.photoSize = copy.photoSize;
    if (copy.problem == PhotoProblem::None && !cancellation::requested()) out.faces = facesIn(copy.grey, copy.photoSize);
    return out;
}

QByteArray facesAsJson(const std::vector<QRect>& faces) {
    QByteArray json = "[";
    for (size_t k = 0; k < faces.size(); ++k) {
        const QRect& r = faces[k];
        if (k) json += ", ";
        json += QStringLiteral("{\"x\": %1, \"y\": %2, \"width\": %3, \"height\": %4}")
                    .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8();
    }
    json += "]";
    return json;
}
