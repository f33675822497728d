#pragma once

#include <QImage>

#include <vector>

// Where a face goes on a body: the centre of the head, its width and height
// (along the head's own axes) in the body's pixels, and how far the head is
// turned, in degrees clockwise (-45 to 45).
struct FaceSlot {
    double x = 0, y = 0;
    double width = 0, height = 0;
    double angle = 0;
    bool operator==(const FaceSlot&) const = default;
};

// One face place through a body's frames: one slot per frame (a single one
// for a still body). `under` asks for the face under the body's picture
// (seen through a transparent head) instead of above it.
struct SlotTrack {
    std::vector<FaceSlot> frames;
    bool under = false;

    const FaceSlot& at(int frame) const;
    bool moves() const;
};

// The face places found in a still body, largest first.
//
// An empty head is an enclosed region of transparent or near-white pixels
// that the picture's outside does not reach (a flood from the border marks
// the outside first), roundish (close to the ellipse of its own moments),
// empty inside, and in the upper part of the figure. The largest roundish
// region in the upper part decides: when something is drawn inside it (a
// face of its own), the body has no slot. Where no empty head is found, a
// roundish region of one flat colour in the upper part (a head drawn
// filled) is taken the same way.
std::vector<FaceSlot> findFaceSlots(const QImage& body);

// The face places of a moving body: found in every frame and linked into
// tracks (a slot that moves a little from one frame to the next is the same
// slot); a frame where a track's slot is not found keeps the nearest frame's.
// Tracks are ordered by their size on the first frame, largest first.
std::vector<SlotTrack> findSlotTracks(const std::vector<QImage>& frames);
