#pragma once

#include "faces/FaceLook.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <vector>

struct Photo;

// Where and how a face is cut out of a photo. Places and lengths are in the
// photo's own pixels.
struct FaceShape {
    int margin = 40;   // 0-150: percent of the face box added on each side, so the whole head fits
    int feather = 15;  // 0-90: percent of the ellipse's radius over which the edge fades out
    double angle = 0;  // -45..45 degrees: the cut is turned by this much clockwise, to level a tilted head

    static constexpr int kMaxMargin = 150;
    // The fade stops short of the centre, which stays opaque.
    static constexpr int kMaxFeather = 90;
    static constexpr double kMaxAngle = 45;

    bool operator==(const FaceShape&) const = default;
};

// One stroke of the mask brush: it clears the mask (erase) or fills it.
struct BrushStroke {
    bool erase = true;
    double radius = 10;
    std::vector<QPointF> points;
};

struct FaceCut {
    QRectF box;  // the face as found or drawn
    FaceShape shape;
    std::vector<BrushStroke> strokes;
};

// The cut face is at most this big on its longer side, and at least this
// small one: a small face is scaled up, a big one down.
constexpr int kMaxFaceSide = 600;
constexpr int kMinFaceSide = 240;

// The geometry of a cut: the region around the box, in the photo, and the
// size of the face picture made from it.
struct CutGeometry {
    QPointF centre;  // of the region, in the photo
    QSizeF region;   // before the turn, in the photo's pixels
    double angle = 0;
    QSize size;      // of the face picture
    // From the photo's pixels to the face picture's, and back.
    QTransform toFace() const;
};
CutGeometry cutGeometry(const QRectF& box, const FaceShape& shape);
// The face box in the face picture's pixels (turned with the cut): the
// ellipse that fills it is the inner face, eyes, brows, nose and mouth
// without hair or background, from which the styles take their greys.
QRectF innerFace(const CutGeometry& geometry, const QRectF& box);

// Renders faces of one photo, keeping what a change of look or mask leaves
// as it was: a change of look repaints, a change of feather or brush also
// redraws the mask, and only a change of box, margin or angle cuts the photo
// again. For the face window's preview, which follows dragged sliders.
class FaceCutter {
public:
    explicit FaceCutter(const Photo& photo);

    // The face as cut and looked; Format_ARGB32, shared with the cutter
    // until the next call.
    const QImage& render(const FaceCut& cut, const FaceLook& look);
    // The threshold the last ink render used.
    int usedThreshold() const { return threshold_; }
    // The ink threshold taken automatically for the cut with this look.
    int automaticThreshold(const FaceCut& cut, const FaceLook& look);
    const CutGeometry& geometry() const { return geometry_; }

private:
    const Photo& photo_;
    QRectF box_;
    FaceShape shape_;
    bool haveCut_ = false;
    std::vector<BrushStroke> strokes_;
    CutGeometry geometry_;
    QImage region_;  // the photo cut, turned and scaled (premultiplied)
    QImage mask_;    // Alpha8
    QImage face_;
    QRectF inner_;
    int threshold_ = 0;

    void update(const FaceCut& cut);
};

// One face, made whole: the photo cut, masked and looked.
QImage makeFace(const Photo& photo, const FaceCut& cut, const FaceLook& look);

// The soft ellipse that fills `size`: 255 inside, falling linearly to 0
// over the outer `feather` percent of its radius, 0 outside; then the
// strokes, given in the face picture's pixels, over it.
void drawFaceMask(QImage& mask, QSize size, int feather, const std::vector<BrushStroke>& strokes);
