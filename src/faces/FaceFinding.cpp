/*
 * Finds faces in a photo by running the detector on a grey copy of about a fixed pixel count and
 * mapping its rectangles back to the photo's own coordinates. The result is ordered by area,
 * largest first, and can be written out as JSON.
 */
#include "faces/FaceFinding.h"

#include "faces/FaceDetector.h"

#include <algorithm>
#include <cmath>

FindingCopy findingCopy(const QImage& picture) {
    FindingCopy copy;
    if (picture.isNull()) return copy;
    const double pixels = double(picture.width()) * picture.height();
    // The root turns a ratio of areas into one of sides: a picture with four times kFindingPixels
    // gets 0.5, and a smaller one is enlarged.
    copy.scale = std::sqrt(kFindingPixels / pixels);
    const QSize size(std::max(1, int(std::lround(picture.width() * copy.scale))),
                     std::max(1, int(std::lround(picture.height() * copy.scale))));
    // Grey first: a third of the pixels to scale.
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    copy.grey = grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return copy;
}

std::vector<QRect> findFaces(const Photo& photo) {
    const FindingCopy copy = findingCopy(photo.image);
    std::vector<QRect> faces;
    if (copy.grey.isNull()) return faces;
    // From the copy's pixels to the photo's.
    const double sx = double(photo.size.width()) / copy.grey.width();
    // Each axis has its own factor because the copy's sides were rounded separately. The target is
    // photo.size, not the dimensions of photo.image.
    const double sy = double(photo.size.height()) / copy.grey.height();
    for (const QRect& r : detectFaces(copy.grey)) {
        const QRect inPhoto(int(std::lround(r.x() * sx)), int(std::lround(r.y() * sy)),
                            int(std::lround(r.width() * sx)), int(std::lround(r.height() * sy)));
        // Rounding or the detector may put an edge outside the photo; what lies wholly outside is
        // dropped.
        const QRect kept = inPhoto.intersected(QRect(QPoint(0, 0), photo.size));
        if (!kept.isEmpty()) faces.push_back(kept);
    }
    std::stable_sort(faces.begin(), faces.end(), [](const QRect& a, const QRect& b) {
        // Areas are taken in 64 bits so that large sides cannot overflow; equal areas keep the
        // detector's order.
        return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
    });
    return faces;
}

// When loading fails, only the problem is filled in and no detection runs.
FoundFaces findFacesInPhoto(const QByteArray& bytes) {
    FoundFaces out;
    const PhotoLoad load = loadPhoto(bytes, PhotoScale{kFindingPixels, kMaxPhotoPixels});
    out.problem = load.problem;
    if (load.problem != PhotoProblem::None) return out;
    out.photoSize = load.photo.size;
    out.faces = findFaces(load.photo);
    return out;
}

QByteArray facesAsJson(const std::vector<QRect>& faces) {
    // No faces give "[]", still a valid array.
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
