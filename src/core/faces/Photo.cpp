/*
 * Reads photo files, decodes them upright and converts rectangles between the photo's own pixels
 * and the decoded copy's. loadPhoto works from the header first, so size limits and the decoding
 * scale are settled before the real decode; the orientation is then applied to both the image and
 * the recorded size.
 */
#include "faces/Photo.h"

#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"

#include <QTransform>

// A photo of 4000 by 3000 decoded at 1000 by 750 maps x 400 to 100. Each axis has its own factor,
// because rounding of the scaled sides can make them differ slightly.
QRectF Photo::toImage(const QRectF& r) const {
    const double sx = size.width() > 0 ? double(image.width()) / size.width() : 1.0;
    const double sy = size.height() > 0 ? double(image.height()) / size.height() : 1.0;
    return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

QRectF Photo::toPhoto(const QRectF& r) const {
    const double sx = image.width() > 0 ? double(size.width()) / image.width() : 1.0;
    const double sy = image.height() > 0 ? double(size.height()) / image.height() : 1.0;
    return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

namespace {

// For example, a side of 1001 at 1/8 gives (1001 + 7) / 8 = 126.
qint64 pixelsAt(QSize stored, int denominator) {
    // libjpeg rounds a scaled side up.
    const qint64 w = (stored.width() + denominator - 1) / denominator;
    const qint64 h = (stored.height() + denominator - 1) / denominator;
    return w * h;
}

// With limits of 2 and 16 million, 8000 by 6000 first goes to 1/2 (12 million), then to 1/4 (3
// million); 1/8 would fall to 0.75 million. The result stops at 8 even if that is still above
// maxPixels.
int denominatorFor(QSize stored, PhotoScale scale) {
    int d = 1;
    while (d < 8 && pixelsAt(stored, d) > scale.maxPixels) d *= 2;
    while (d < 8 && pixelsAt(stored, d * 2) >= scale.minPixels) d *= 2;
    return d;
}

}  // namespace

QImage orientedUpright(const QImage& stored, int orientation) {
    switch (orientation) {
        case 2: return stored.mirrored(true, false);
        case 3: return stored.transformed(QTransform().rotate(180));
        case 4: return stored.mirrored(false, true);
        // Turn first, then mirror: the other order would give the result of orientation 7.
        case 5: return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
        case 6: return stored.transformed(QTransform().rotate(90));
        case 7: return stored.transformed(QTransform().rotate(270)).mirrored(true, false);
        case 8: return stored.transformed(QTransform().rotate(270));
        default: return stored;
    }
}

PhotoLoad loadPhoto(const QByteArray& bytes, PhotoScale scale) {
    PhotoLoad out;
    if (bytes.size() > kMaxPictureFileBytes) {
        out.problem = PhotoProblem::TooManyBytes;
        return out;
    }
    const PictureHeader header = readPictureHeader(bytes);
    if (!header.size.isValid() || header.size.isEmpty()) {
        // The decoder tells bytes that are no picture from a damaged header.
        const DecodedPicture tried = decodePictureChecked(bytes, DecodeScale{.denominator = 8});
        // Without a size in the header the photo is refused even if the trial decode succeeds.
        out.problem = tried.ok() ? PhotoProblem::Damaged : tried.problem;
        return out;
    }
    // The decoder's own limits, measured before anything is decoded.
    if (const PictureProblem p = pictureSizeProblem(header.size); p != PictureProblem::None) {
        out.problem = p;
        return out;
    }
    const DecodedPicture stored = decodePictureChecked(bytes, DecodeScale{.denominator = denominatorFor(header.size, scale)});
    if (!stored.ok()) {
        out.problem = stored.problem;
        return out;
    }
    out.photo.image = orientedUpright(stored.image, header.orientation);
    out.photo.image.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Orientations 5 to 8 swap the sides, so the size must be swapped with the image, or toImage
    // would stretch the axes wrongly.
    const bool sideways = header.orientation >= 5;
    out.photo.size = sideways ? header.size.transposed() : header.size;
    return out;
}

PhotoFile readPhotoFile(const std::filesystem::path& path) {
    PhotoFile out;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        out.problem = PhotoProblem::Unreadable;
        return out;
    }
    if (size > static_cast<std::uintmax_t>(kMaxPictureFileBytes)) {
        out.problem = PhotoProblem::TooManyBytes;
        return out;
    }
    out.bytes = readRegularFile(path.string(), kMaxPictureFileBytes);
    // Empty bytes have two causes: a file of size 0 is no picture, while one with a size could not
    // be read.
    if (out.bytes.isEmpty()) out.problem = size == 0 ? PhotoProblem::NotAPicture : PhotoProblem::Unreadable;
    return out;
}

