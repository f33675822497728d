/*
 * Works out where a face picture must lie to cover the head slot of a body picture, and which slot
 * each of several faces takes. The fit starts from the box of the face's solid pixels, carries the
 * slot through the body's mirrors, zoom and turn, and yields a pose given by its centre. That pose
 * is either handed to the composition together with the data for riding the body's frames, or
 * applied directly to a picture.
 */
#include "composition/FaceFit.h"

#include "composition/Composition.h"
#include "composition/PlacedPicture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QRectF opaquePartOf(const QImage& face) {
    const QImage img = face.format() == QImage::Format_ARGB32_Premultiplied || face.format() == QImage::Format_ARGB32
                           ? face
                           : face.convertToFormat(QImage::Format_ARGB32);
    if (!img.hasAlphaChannel()) return QRectF(img.rect());
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Both formats let through above keep alpha in the same byte, so no conversion between
            // them is needed.
            if (qAlpha(row[x]) < 128) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    // No pixel reached the threshold, so the whole picture counts as the part.
    if (x1 < 0) return QRectF(img.rect());
    // Both ends are inclusive: columns 3 to 7 make a width of 5.
    return QRectF(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

BodyGeometry bodyGeometry(QSize size, QPoint topLeft, int zoomX, int zoomY, Flip flip) {
    // Halves round away from zero, so 333 pixels at zoom 500 give 167; a tiny picture keeps at
    // least one pixel.
    const int w = std::max(1, static_cast<int>(std::lround(size.width() * zoomX / 1000.0)));
    const int h = std::max(1, static_cast<int>(std::lround(size.height() * zoomY / 1000.0)));
    return BodyGeometry{size, QRectF(topLeft, QSizeF(w, h)), zoomX, zoomY, 0, flip};
}

FacePose fitToSlot(QSize faceSize, const QRectF& part, const FaceSlot& slot, const PlacedPicture& body) {
    return fitToSlot(faceSize, part, slot,
                     BodyGeometry{body.source().size(), QRectF(body.rect()), body.zoomX(), body.zoomY(),
                                  body.turned() ? double(body.angle()) : 0.0, body.flip()});
}

FacePose fitToSlot(QSize faceSize, const QRectF& part, const FaceSlot& slot, const BodyGeometry& body) {
    const QSize bodySize = body.size;
    const bool mx = mirrorsLeftRight(body.flip), my = mirrorsUpDown(body.flip);
    const double zx = body.zoomX / 1000.0, zy = body.zoomY / 1000.0;
    const double bodyTurn = body.angle;
    const double turn = bodyTurn * std::numbers::pi / 180;
    // The slot's offset from the picture's centre is mirrored and zoomed along the picture's own
    // axes, so this must come before the turn.
    double lx = (slot.x - bodySize.width() / 2.0) * (mx ? -1 : 1) * zx;
    double ly = (slot.y - bodySize.height() / 2.0) * (my ? -1 : 1) * zy;
    const double cx = body.rect.left() + body.rect.width() / 2.0 + lx * std::cos(turn) - ly * std::sin(turn);
    const double cy = body.rect.top() + body.rect.height() / 2.0 + lx * std::sin(turn) + ly * std::cos(turn);
    FacePose pose;
    // An empty part would otherwise divide by zero.
    const double w = std::max(1.0, part.width()), h = std::max(1.0, part.height());
    const double zoom = std::max(slot.width * zx / w, slot.height * zy / h);
    // Rounded up so the part never falls short below the upper clamp: a slot 100 wide over a part
    // 300 wide gives 334, which covers 100.2 pixels.
    pose.zoom = std::clamp(static_cast<int>(std::ceil(zoom * 1000)), 1, 20000);
    // One mirror reverses the slot's tilt, two cancel out: a slot at 10 on a body at 30 gives 20
    // with one mirror, 40 with both.
    const double angle = slot.angle * (mx != my ? -1 : 1) + bodyTurn;
    pose.angle = static_cast<int>(std::lround(angle));
    // The face's opaque part, not its picture, is centred on the slot.
    const double a = pose.angle * std::numbers::pi / 180, z = pose.zoom / 1000.0;
    // Uses the rounded zoom and angle, as these are what the pose carries. A part centred 50
    // pixels right of the face's middle, at zoom 500 and angle 0, moves the face 25 left.
    const double dx = (part.center().x() - faceSize.width() / 2.0) * z;
    const double dy = (part.center().y() - faceSize.height() / 2.0) * z;
    pose.x = cx - (dx * std::cos(a) - dy * std::sin(a));
    pose.y = cy - (dx * std::sin(a) + dy * std::cos(a));
    return pose;
}

void showPose(PlacedPicture& picture, const FacePose& pose) {
    picture.setRotateFollow(true);
    picture.setZoom(pose.zoom, pose.zoom);
    picture.setAngle(pose.angle);
    // Comes last, because the width and height are read after the zoom and angle are set.
    picture.moveTo(static_cast<int>(std::lround(pose.x - picture.width() / 2.0)),
                   static_cast<int>(std::lround(pose.y - picture.height() / 2.0)));
}

bool fitPictureToTrack(Composition& composition, int faceId, int bodyId, int slot, const SlotTrack& track,
                       const QRectF& part) {
    const PlacedPicture* body = composition.picture(bodyId);
    const PlacedPicture* face = composition.picture(faceId);
    // An empty track has no frame for at() to clamp to.
    if (!body || !face || track.frames.empty()) return false;
    const FacePose pose = fitToSlot(face->source().size(), part, track.at(body->frameIndex()), *body);
    composition.setPose(faceId, pose, std::make_shared<const SlotRide>(SlotRide{bodyId, slot, track, part}));
    return true;
}

// Named slots are taken first, so an earlier unnamed face cannot claim one: with 2 slots and names
// none, 0, none the result is 1, 0, -1. Two faces may name the same slot. byHand needs an entry
// for each one in named.
SlotChoice chooseSlots(int slotCount, const std::vector<std::optional<int>>& named, const std::vector<bool>& byHand) {
    SlotChoice choice;
    choice.slotOf.assign(named.size(), -1);
    std::vector<bool> taken(static_cast<size_t>(std::max(0, slotCount)), false);
    for (size_t i = 0; i < named.size(); ++i) {
        if (byHand[i] || !named[i]) continue;
        if (*named[i] < 0 || *named[i] >= slotCount) {
            choice.badFace = static_cast<int>(i);
            // Stops at the first bad name, leaving unnamed faces at -1.
            return choice;
        }
        choice.slotOf[i] = *named[i];
        taken[static_cast<size_t>(*named[i])] = true;
    }
    size_t next = 0;
    for (size_t i = 0; i < named.size(); ++i) {
        if (byHand[i] || named[i]) continue;
        while (next < taken.size() && taken[next]) ++next;
        if (next == taken.size()) break;
        choice.slotOf[i] = static_cast<int>(next);
        taken[next] = true;
    }
    return choice;
}
