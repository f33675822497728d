#pragma once

#include "composition/FaceSlots.h"
#include "composition/PlacedPicture.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <memory>
#include <optional>
#include <vector>

class Composition;
class PlacedPicture;

// Where a face fitted to a slot lies: its centre (picture-area
// coordinates), its zoom (per-mille, the same on both axes) and its angle.
struct FacePose {
    double x = 0, y = 0;
    int zoom = 1000;
    int angle = 0;
    bool operator==(const FacePose&) const = default;
};

// The part of a face that must cover a slot, in its own pixels: the box
// of its pixels at least half opaque (a soft edge does not count).
QRectF opaquePartOf(const QImage& face);

// The pose that makes `part` of a face (in its own pixels, the face being
// `faceSize`) cover the slot of a body placed as `body`: scaled until it
// covers the slot's width and height, centred on it and turned by the
// slot's angle and the body's own.
FacePose fitToSlot(QSize faceSize, const QRectF& part, const FaceSlot& slot, const PlacedPicture& body);

// The same for a body given by its geometry alone: the size of its
// picture, the rectangle it is drawn in (after zoom and turn), its zoom
// (per-mille), angle and mirrors. A body laid unturned at `topLeft` is
// bodyGeometry(size, topLeft, zoomX, zoomY, flip).
struct BodyGeometry {
    QSize size;
    QRectF rect;
    int zoomX = 1000, zoomY = 1000;
    double angle = 0;
    Flip flip = Flip::None;
};
BodyGeometry bodyGeometry(QSize size, QPoint topLeft, int zoomX, int zoomY, Flip flip);
FacePose fitToSlot(QSize faceSize, const QRectF& part, const FaceSlot& slot, const BodyGeometry& body);

// A face fitted to slot `slot` of picture `bodyId`: which slot it holds,
// and what it needs to follow the slot through a moving body's frames.
struct SlotRide {
    int bodyId = 0;
    int slot = 0;
    SlotTrack track;
    QRectF part;
};

// Fits picture `faceId` of `composition` to slot `slot` (its track) of
// picture `bodyId` at the frame the body shows, as one change of the face;
// the face then holds the slot and rides the body's frames. Returns false
// when either picture is missing.
bool fitPictureToTrack(Composition& composition, int faceId, int bodyId, int slot, const SlotTrack& track,
                       const QRectF& part);

// Which slot each face of a scene takes, the faces in order: a face placed
// by hand takes none; one that names a slot takes it; the others take the
// next slot no face took, and none once every slot is taken. `slotOf` holds
// a slot or -1 per face.
struct SlotChoice {
    std::vector<int> slotOf;
    int badFace = -1;  // the face whose named slot the body has not, or -1
};
SlotChoice chooseSlots(int slotCount, const std::vector<std::optional<int>>& named, const std::vector<bool>& byHand);

// Puts `picture` at `pose` without counting it as a change of its own.
void showPose(PlacedPicture& picture, const FacePose& pose);
