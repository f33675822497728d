#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class PlacedPicture;
class QPainter;

// The white ground and the lowest pictures of a composition flattened into
// one image of the picture area, so that a frame blends only the pictures
// above those that stayed as they were since the frame before: a still
// canvas is one copy, a drag repaints the dragged picture and what lies
// above it. Pictures are known by their stamps, so a picture put back by
// undo is recognised and a change anywhere in the stack is never missed.
// The image holds exactly the pixels the pictures blend to on the ground,
// so a frame through it equals one painted picture by picture.
class PictureStackCache {
public:
    // Paints the ground and `pictures` (in painting order, picture-area
    // coordinates) within `area` (picture-area coordinates, inside the
    // picture area) with `painter`, which must draw pixel for pixel in
    // picture-area coordinates. Only the first `flattenable` of them may
    // go into the image; those above (editing marks) are always painted.
    void paint(QPainter& painter, const std::vector<const PlacedPicture*>& pictures, std::size_t flattenable,
               const QRect& area);

private:
    QImage image_;
    std::vector<std::uint64_t> held_;  // stamps of the pictures in image_, lowest first
    std::vector<std::uint64_t> last_;  // stamps of the flattenable pictures of the last frame
    std::vector<std::uint64_t> now_;

    void flatten(const std::vector<const PlacedPicture*>& pictures, std::size_t from, std::size_t to);
};
