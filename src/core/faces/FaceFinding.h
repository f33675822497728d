#pragma once

#include "faces/Photo.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <vector>

// Finding the faces in a photo. The detector runs on a grey copy scaled to
// about kFindingPixels (small photos scaled up, so faces of 30-40 pixels are
// found too); boxes come back in the photo's own pixels, biggest first.

constexpr qint64 kFindingPixels = 1'500'000;

// The grey copy the detector runs on, and its scale from the picture.
struct FindingCopy {
    QImage grey;  // Format_Grayscale8
    double scale = 1;
};
FindingCopy findingCopy(const QImage& picture);

// Faces in a decoded photo.
std::vector<QRect> findFaces(const Photo& photo);

// The grey copy of a photo's bytes that the detector runs on: a JPEG's
// brightness decoded straight at the eighth of its size nearest the
// detector's (no colour, no scaling), any other picture decoded and scaled.
struct PhotoFindingCopy {
    QImage grey;
    QSize photoSize;  // upright
    PhotoProblem problem = PhotoProblem::None;
};
PhotoFindingCopy findingCopyOfPhoto(const QByteArray& bytes);

struct FoundFaces {
    PhotoProblem problem = PhotoProblem::None;
    QSize photoSize;           // upright
    std::vector<QRect> faces;  // biggest first
};
// Faces in a photo's bytes, through findingCopyOfPhoto.
FoundFaces findFacesInPhoto(const QByteArray& bytes);

// The boxes as one JSON array of {"x", "y", "width", "height"}.
QByteArray facesAsJson(const std::vector<QRect>& faces);
