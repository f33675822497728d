#pragma once

#include "platform/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <filesystem>

// A photo as the face tools take it: upright (its EXIF orientation applied),
// decoded whole or, for a big JPEG, scaled while decoding. Places and sizes
// that the tools take and give are in the photo's own upright pixels,
// whatever scale it was decoded at.

// Photos beyond the limits of any picture (Limits.h) are refused before
// anything is decoded, for the same reasons as any picture.
using PhotoProblem = PictureProblem;

struct Photo {
    QImage image;   // upright, Format_ARGB32_Premultiplied
    QSize size;     // the upright photo's own size

    bool isNull() const { return image.isNull(); }
    // From the photo's pixels to the decoded image's, and back.
    double scale() const { return size.width() > 0 ? double(image.width()) / size.width() : 1.0; }
    QRectF toImage(const QRectF& r) const;
    QRectF toPhoto(const QRectF& r) const;
};

struct PhotoLoad {
    Photo photo;
    PhotoProblem problem = PhotoProblem::None;
};

// How big a decoded copy is wanted: a JPEG is decoded at the smallest of 1/1,
// 1/2, 1/4 or 1/8 whose pixels are at most `maxPixels`, then at smaller
// steps while they stay at least `minPixels`. Other kinds decode whole.
struct PhotoScale {
    qint64 minPixels = kMaxPicturePixels;
    qint64 maxPixels = kMaxPicturePixels;
};
// The copy the face window and the cut-out work on: whole up to 16 MP.
constexpr PhotoScale kWorkingScale{kMaxPicturePixels, 16'000'000};

PhotoLoad loadPhoto(const QByteArray& bytes, PhotoScale scale = kWorkingScale);

// The bytes of a photo file: empty with a problem for a missing or
// unreadable file or one above kMaxPictureFileBytes (not read then).
struct PhotoFile {
    QByteArray bytes;
    PhotoProblem problem = PhotoProblem::None;
};
PhotoFile readPhotoFile(const std::filesystem::path& path);

// The picture turned and mirrored as an EXIF orientation (1-8) says.
QImage orientedUpright(const QImage& stored, int orientation);

// What went wrong, in a sentence, in English (the composer's and the web
// service's messages) and in the program's own language (the face window):
// the same words as for any picture.
inline QString photoProblemText(PhotoProblem problem) { return pictureProblemText(problem); }
inline QString photoProblemTextZh(PhotoProblem problem) { return pictureProblemTextZh(problem); }
