#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class PlacedPicture;
struct Caption;

// The white ground and the lowest pictures of a composition flattened into
// one image of the picture area, so that a frame blends only the pictures
// above those that stayed as they were since the frame before: under the
// editing marks, pictures that stay are one copy, and a drag repaints the
// dragged picture and what lies above it. Pictures are known by their stamps, so a picture put back by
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

// The whole canvas, captions included, as the last frame without editing
// marks showed it, in the pixels of the device it was painted for: a frame
// that shows what the frame before showed is one copy. Made once two frames
// in a row were the same, so a canvas that changes frame after frame (a
// caption being typed) never pays for it.
struct StillFrame {
    // What the frame shows and how it was painted.
    struct Key {
        std::vector<std::uint64_t> pictures;  // stamps, lowest first
        std::vector<Caption> captions;
        QImage::Format format = QImage::Format_Invalid;
        int dpiX = 0, dpiY = 0;
        QPainter::RenderHints hints;
        unsigned fonts = 0;  // generation of the installed fonts
        bool operator==(const Key&) const = default;
    };
    Key last;   // the last frame's
    Key shown;  // what image holds
    QImage image;
    bool making = false;
};
