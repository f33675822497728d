#pragma once

#include "faces/Photo.h"

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <vector>

// Finding the faces in a photo. The detector runs on a grey copy whose
// shorter side is kFindingShortSide (small photos scaled up, big ones down),
// so that a face of a fourteenth of that side is as big as the detector's
// smallest; boxes come back in the photo's own pixels, biggest first.

constexpr int kFindingShortSide = 1152;
// A long thin photo's copy is held to this many pixels.
constexpr qint64 kMaxFindingPixels = 2'000'000;

// The finding copy's size for a picture of `picture`'s size.
QSize findingSize(QSize picture);

// Faces turned well away from upright (a photo taken askew) are looked for
// in copies of the photo turned each way: when the upright search finds
// none, or finds faces leaning (Auto); always (Search); or never (Skip).
enum class TurnedFaces { Auto, Search, Skip };

// The grey copy the detector runs on, and its scale from the picture.
struct FindingCopy {
    QImage grey;  // Format_Grayscale8
    double scale = 1;
};
FindingCopy findingCopy(const QImage& picture);

// Faces in a decoded photo.
std::vector<QRect> findFaces(const Photo& photo, TurnedFaces turned = TurnedFaces::Auto);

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
FoundFaces findFacesInPhoto(const QByteArray& bytes, TurnedFaces turned = TurnedFaces::Auto);

// The boxes as one JSON array of {"x", "y", "width", "height"}.
QByteArray facesAsJson(const std::vector<QRect>& faces);
