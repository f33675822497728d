/*
 * Cuts a face out of a photo and gives it a soft-edged, brushable mask before it is painted in a
 * chosen look. cutGeometry fixes the region and output size, and its toFace transform is then
 * shared by the photo cut, the inner face box and the brush strokes, so that they line up.
 * FaceCutter keeps the results between calls and redoes only the stages whose inputs changed.
 * makeFace does the same work once with a temporary cutter.
 */
#include "faces/FaceCut.h"

#include "faces/Photo.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

// Qt applies these steps to a point last to first: the centre moves to the origin, the turn is
// undone, the scale applied, and the result moved to the middle of the face picture. One scale,
// taken from the widths, serves both axes because cutGeometry resizes both sides by the same
// factor, up to rounding.
QTransform CutGeometry::toFace() const {
    const double s = region.width() > 0 ? size.width() / region.width() : 1.0;
    QTransform t;
    t.translate(size.width() / 2.0, size.height() / 2.0);
    t.scale(s, s);
    t.rotate(-angle);
    t.translate(-centre.x(), -centre.y());
    return t;
}

CutGeometry cutGeometry(const QRectF& box, const FaceShape& shape) {
    CutGeometry g;
    const double m = std::clamp(shape.margin, 0, FaceShape::kMaxMargin) / 100.0;
    g.angle = std::clamp(shape.angle, -FaceShape::kMaxAngle, FaceShape::kMaxAngle);
    // A found box runs from the brows to the chin: the head reaches further
    // up (forehead, hair) than down, so the region is taller and its centre
    // a little above the box's.
    const double w = std::max(1.0, box.width() * (1 + 2 * m));
    const double h = std::max(1.0, box.height() * (1 + 2 * m) * 1.15);
    // The offset is turned with the head, so it points towards the crown and not just up the
    // photo.
    const QPointF up = QTransform().rotate(g.angle).map(QPointF(0, -0.12 * box.height() * (1 + m)));
    g.centre = box.center() + up;
    g.region = QSizeF(w, h);
    const double longer = std::max(w, h);
    const double s = std::clamp(longer, double(kMinFaceSide), double(kMaxFaceSide)) / longer;
    g.size = QSize(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
    return g;
}

// Only the centre goes through the transform. The size is merely scaled, since the box is taken to
// be turned with the cut and so stands upright in the face picture.
QRectF innerFace(const CutGeometry& g, const QRectF& box) {
    const double s = g.region.width() > 0 ? g.size.width() / g.region.width() : 1.0;
    const QSizeF size = box.size() * s;
    const QPointF centre = g.toFace().map(box.center());
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

void drawFaceMask(QImage& mask, QSize size, int feather, const std::vector<BrushStroke>& strokes) {
    // A buffer shared with another QImage is replaced, because writing to it would first copy
    // pixels that the loop overwrites anyway.
    if (mask.size() != size || mask.format() != QImage::Format_Alpha8 || !mask.isDetached())
        mask = QImage(size, QImage::Format_Alpha8);
    const double a = size.width() / 2.0, b = size.height() / 2.0;
    const double f = std::clamp(feather, 0, FaceShape::kMaxFeather) / 100.0;
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = mask.scanLine(y);
        // Measured at the pixel's centre and divided by the half height, so that d is 1 on the
        // ellipse whatever its proportions.
        const double dy = (y + 0.5 - b) / b;
        for (int x = 0; x < size.width(); ++x) {
            const double dx = (x + 0.5 - a) / a;
            const double d = std::sqrt(dx * dx + dy * dy);  // 1 on the ellipse
            double alpha;
            if (d >= 1) alpha = 0;
            else if (f <= 0 || d <= 1 - f) alpha = 1;
            else alpha = (1 - d) / f;
            row[x] = static_cast<uchar>(std::lround(alpha * 255));
        }
    }
    if (strokes.empty()) return;
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    // Source replaces the mask's alpha instead of blending over it; otherwise the transparent
    // erasing ink would change nothing. Strokes run in order, so a later one wins where they
    // cross.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const BrushStroke& s : strokes) {
        if (s.points.empty()) continue;
        const QColor ink = s.erase ? QColor(0, 0, 0, 0) : QColor(0, 0, 0, 255);
        p.setPen(QPen(ink, 2 * s.radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A single point has no segment for the pen to follow, so it is drawn as a filled dot of
        // the same radius.
        if (s.points.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(s.points.front(), s.radius, s.radius);
            continue;
        }
        p.setBrush(Qt::NoBrush);
        QPainterPath path(s.points.front());
        for (size_t k = 1; k < s.points.size(); ++k) path.lineTo(s.points[k]);
        p.drawPath(path);
    }
}

namespace {

// The region of the photo under the face picture: what lies outside the
// photo stays transparent. A big region is first scaled down with area
// averaging, then turned, so the face does not shimmer.
QImage cutRegion(const Photo& photo, const CutGeometry& g, QImage& out) {
    if (out.size() != g.size || out.format() != QImage::Format_ARGB32_Premultiplied || !out.isDetached())
        out = QImage(g.size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // From the decoded image's pixels to the face picture's.
    const double toPhoto = photo.image.width() > 0 ? double(photo.size.width()) / photo.image.width() : 1.0;
    QTransform t = QTransform::fromScale(toPhoto, toPhoto) * g.toFace();
    const QRectF inImage = t.inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(g.size)));
    // The extra two pixels give the smooth drawing neighbours to sample at the edges. A region
    // wholly off the photo leaves nothing here, and the picture stays transparent.
    const QRect source = inImage.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(photo.image.rect());
    if (source.isEmpty()) return out;
    // For a turn with a uniform scale, the determinant is the scale squared, so this recovers the
    // scale whatever the angle.
    const double s = std::sqrt(std::abs(t.determinant()));
    QImage piece = photo.image.copy(source);
    if (s < 0.75) {
        const QSize small(std::max(1, int(std::lround(source.width() * s))),
                          std::max(1, int(std::lround(source.height() * s))));
        piece = piece.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The piece's pixels to the image's, then to the face picture's.
    const QTransform pieceToImage =
        QTransform::fromScale(double(source.width()) / piece.width(), double(source.height()) / piece.height()) *
        QTransform::fromTranslate(source.x(), source.y());
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(pieceToImage * t);
    p.drawImage(QPointF(0, 0), piece);
    return out;
}

// The strokes from the photo's pixels into the face picture's.
std::vector<BrushStroke> strokesInFace(const std::vector<BrushStroke>& strokes, const CutGeometry& g) {
    const QTransform t = g.toFace();
    // Radii need the bare scale, as a length cannot be mapped like a point: a radius of 10 at
    // scale 1.2 becomes 12.
    const double s = std::sqrt(std::abs(t.determinant()));
    std::vector<BrushStroke> out;
    out.reserve(strokes.size());
    for (const BrushStroke& stroke : strokes) {
        BrushStroke mapped{stroke.erase, stroke.radius * s, {}};
        mapped.points.reserve(stroke.points.size());
        for (const QPointF& p : stroke.points) mapped.points.push_back(t.map(p));
        out.push_back(std::move(mapped));
    }
    return out;
}

bool sameShapeForMask(const FaceShape& a, const FaceShape& b) { return a.feather == b.feather; }
bool sameGeometry(const FaceShape& a, const FaceShape& b) { return a.margin == b.margin && a.angle == b.angle; }

bool sameStrokes(const std::vector<BrushStroke>& a, const std::vector<BrushStroke>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].erase != b[k].erase || a[k].radius != b[k].radius || a[k].points != b[k].points) return false;
    return true;
}

}  // namespace

// Only a reference is kept, so the photo must outlive the cutter. Its pixels are not compared
// between calls.
FaceCutter::FaceCutter(const Photo& photo) : photo_(photo) {}

void FaceCutter::update(const FaceCut& cut) {
    const bool recut = !haveCut_ || cut.box != box_ || !sameGeometry(cut.shape, shape_);
    // A new cut forces a new mask, because the mask's size and the mapped strokes both depend on
    // geometry_. For the same reason the recut has to run first.
    const bool remask = recut || !sameShapeForMask(cut.shape, shape_) || !sameStrokes(cut.strokes, strokes_);
    if (recut) {
        geometry_ = cutGeometry(cut.box, cut.shape);
        cutRegion(photo_, geometry_, region_);
        inner_ = innerFace(geometry_, cut.box);
    }
    if (remask) {
        drawFaceMask(mask_, geometry_.size, cut.shape.feather, strokesInFace(cut.strokes, geometry_));
        // Kept in the photo's pixels, as given, so that the next comparison is like with like.
        strokes_ = cut.strokes;
    }
    box_ = cut.box;
    shape_ = cut.shape;
    haveCut_ = true;
}

const QImage& FaceCutter::render(const FaceCut& cut, const FaceLook& look) {
    update(cut);
    // The look is not compared with the last one: painting runs on every call, over the kept
    // region and mask.
    paintFace(region_, mask_, look, face_, &threshold_, inner_);
    return face_;
}

int FaceCutter::automaticThreshold(const FaceCut& cut, const FaceLook& look) {
    update(cut);
    // The leading :: picks the free function, which the member of the same name would otherwise
    // hide. Neither face_ nor threshold_ is touched.
    return ::automaticThreshold(region_, mask_, look, inner_);
}

QImage makeFace(const Photo& photo, const FaceCut& cut, const FaceLook& look) {
    FaceCutter cutter(photo);
    // Taken as a QImage of its own, since the reference returned by render would dangle once the
    // local cutter is gone.
    QImage face = cutter.render(cut, look);
    return face;
}
