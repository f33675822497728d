#include "faces/FaceFinding.h"

#include "faces/FaceDetector.h"
#include "platform/Cancellation.h"
#include "platform/PictureDecoder.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

QSize findingSize(QSize picture) {
    if (picture.isEmpty()) return {};
    const int shortSide = std::min(picture.width(), picture.height());
    double scale = double(kFindingShortSide) / shortSide;
    const double pixels = double(picture.width()) * picture.height() * scale * scale;
    if (pixels > kMaxFindingPixels) scale *= std::sqrt(kMaxFindingPixels / pixels);
    return QSize(std::max(1, int(std::lround(picture.width() * scale))),
                 std::max(1, int(std::lround(picture.height() * scale))));
}

FindingCopy findingCopy(const QImage& picture) {
    FindingCopy copy;
    if (picture.isNull()) return copy;
    const QSize size = findingSize(picture.size());
    copy.scale = double(size.width()) / picture.width();
    // Grey first: a third of the pixels to scale.
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    copy.grey = grey.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return copy;
}

namespace {

// Above the detector's own zero: drops its weakest guesses (a patch of a
// space suit) and keeps the faces it is sure of. A turned copy's corners
// and seams give it more chances to be wrong, so it must be surer there.
// Faces a few pixels wide, blurred by the scaling up of a tiny photo,
// score low: there the detector's weaker guesses count too, for boxes of
// few pixels in the photo alone.
constexpr double kScoreMargin = 0.2;
constexpr double kTurnedScoreMargin = 0.3;
constexpr double kTinyFaceScoreMargin = -0.3;
constexpr double kTinyFacePixels = 40;

// Faces the detector finds up to about 20 degrees off upright; copies
// turned this far each way reach those leaning up to about 50.
constexpr double kTurnDegrees = 30;

struct Found {
    QRectF box;  // in the copy's pixels
    double score;
    bool turned = false;
    FaceLean lean = FaceLean::Upright;  // the upright copy's
};

// `grey` turned by `degrees` about its centre, in a frame of its own size
// (the corners turned out are dropped, grey fills the ones turned in), and
// the map from its pixels to the turned copy's.
QImage turnedCopy(const QImage& grey, double degrees, QTransform& map) {
    const QPointF c = QRectF(grey.rect()).center();
    map = QTransform::fromTranslate(-c.x(), -c.y()) * QTransform().rotate(degrees) * QTransform::fromTranslate(c.x(), c.y());
    QImage out(grey.size(), QImage::Format_Grayscale8);
    out.fill(128);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(map);
    p.drawImage(0, 0, grey);
    p.end();
    return out;
}

void search(const QImage& grey, double degrees, double margin, std::vector<Found>& found) {
    if (degrees == 0) {
        for (const DetectedFace& d : detectFaces(grey, margin)) found.push_back({QRectF(d.box), d.score, false, d.lean});
        return;
    }
    QTransform map;
    const QImage turned = turnedCopy(grey, degrees, map);
    const QTransform back = map.inverted();
    // A face upright in the turned copy keeps its box's size about its
    // centre turned back.
    for (const DetectedFace& d : detectFaces(turned, margin)) {
        const QPointF centre = back.map(QRectF(d.box).center());
        found.push_back({QRectF(centre.x() - d.box.width() / 2.0, centre.y() - d.box.height() / 2.0, d.box.width(),
                                d.box.height()),
                         d.score, true});
    }
}

double overlap(const QRectF& a, const QRectF& b) {
    const QRectF i = a.intersected(b);
    if (i.isEmpty()) return 0;
    const double inter = i.width() * i.height();
    const double smaller = std::min(a.width() * a.height(), b.width() * b.height());
    return inter / smaller;
}

// One box per face over all copies: the upright copy's first (the detector
// frames a face tighter than a box turned back can), the surest first, and
// none that mostly covers or lies in a box kept already.
std::vector<QRectF> merged(std::vector<Found> found) {
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.turned != b.turned ? !a.turned : a.score > b.score;
    });
    std::vector<QRectF> kept;
    for (const Found& f : found)
        if (std::none_of(kept.begin(), kept.end(), [&](const QRectF& k) { return overlap(k, f.box) > 0.5; }))
            kept.push_back(f.box);
    return kept;
}

// The faces on the finding copy `grey`: upright first; then, when nothing
// was found or turned faces were asked for, copies turned both ways; and
// when the upright search saw faces leaning (as a turned photo's are), the
// copy turned to stand them up.
std::vector<QRectF> facesOnCopy(const QImage& grey, double scale, TurnedFaces turned) {
    std::vector<Found> found;
    // At `scale` from the photo, a box this wide in the copy frames a tiny face.
    const double tinyFace = kTinyFacePixels * scale;
    if (tinyFace > kDetectorFacePixels) {
        search(grey, 0, kTinyFaceScoreMargin, found);
        std::erase_if(found, [&](const Found& f) { return f.score <= kScoreMargin && f.box.width() > tinyFace; });
    } else {
        search(grey, 0, kScoreMargin, found);
    }
    auto leaning = [&](FaceLean lean) {
        return std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.lean == lean; });
    };
    const bool leftLean = leaning(FaceLean::LeaningLeft), rightLean = leaning(FaceLean::LeaningRight);
    const bool both = found.empty() || turned == TurnedFaces::Search;
    for (const auto& [degrees, wanted] : {std::pair{kTurnDegrees, both || leftLean}, {-kTurnDegrees, both || rightLean}}) {
        if (!wanted || turned == TurnedFaces::Skip) continue;
        if (cancellation::requested()) return {};
        search(grey, degrees, kTurnedScoreMargin, found);
    }
    return merged(std::move(found));
}

// The detector's boxes on `copy` in the pixels of a photo of `photoSize`,
// biggest first.
std::vector<QRect> facesIn(const QImage& copy, QSize photoSize, TurnedFaces turned) {
    std::vector<QRect> faces;
    if (copy.isNull()) return faces;
    const double sx = double(photoSize.width()) / copy.width();
    const double sy = double(photoSize.height()) / copy.height();
    for (const QRectF& r : facesOnCopy(copy, 1 / std::max(sx, sy), turned)) {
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
    const QSize wanted = findingSize(header.size);
    // The smallest eighth no more than a tenth below the wanted size: close
    // enough to search as it is.
    const int eighths = std::clamp(int(std::ceil(8.0 * wanted.width() / header.size.width() / 1.1)), 1, 8);
    QImage grey = decodeJpegGrey(bytes, eighths);
    if (grey.isNull()) return grey;
    grey = orientedUpright(grey, header.orientation);
    // Near enough to the detector's size as it is; a big photo's eighth
    // may still be well above it, a small photo's whole well below.
    const double ratio = double(grey.width()) * grey.height() / (double(wanted.width()) * wanted.height());
    if (ratio > 1.3 || ratio < 0.8) grey = findingCopy(grey).grey;
    return grey;
}

}  // namespace

std::vector<QRect> findFaces(const Photo& photo, TurnedFaces turned) {
    return facesIn(findingCopy(photo.image).grey, photo.size, turned);
}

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
    const PhotoLoad load = loadPhoto(bytes, PhotoScale{kMaxFindingPixels, kMaxPicturePixels});
    out.problem = load.problem;
    if (load.problem != PhotoProblem::None) return out;
    out.photoSize = load.photo.size;
    out.grey = findingCopy(load.photo.image).grey;
    return out;
}

FoundFaces findFacesInPhoto(const QByteArray& bytes, TurnedFaces turned) {
    const PhotoFindingCopy copy = findingCopyOfPhoto(bytes);
    FoundFaces out;
    out.problem = copy.problem;
    out.photoSize = copy.photoSize;
    if (copy.problem == PhotoProblem::None && !cancellation::requested()) out.faces = facesIn(copy.grey, copy.photoSize, turned);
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
