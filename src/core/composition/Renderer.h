#pragma once

#include "composition/Composition.h"
#include "composition/PictureStackCache.h"
#include "platform/Limits.h"

#include <QImage>
#include <QSize>

#include <vector>

class QPaintDevice;
class QPainter;

// Editing marks a view stacks among the pictures (the handle dots and the
// rotation handle), each by its layer and order as a picture would be.
using PictureMarks = std::vector<const PlacedPicture*>;

// What a view keeps of the frames it painted, so that the next frame paints
// only what changed: the still lower pictures flattened, and the whole last
// frame while nothing changes. One per view of a composition; only the
// renderer reads and writes it.
struct RenderCache {
    PictureStackCache stack;
    StillFrame still;
};

// The one renderer of a composition. Paints the part `area` (canvas
// coordinates) with `painter`, which draws in canvas coordinates: a white
// ground, the visible pictures in layer order clipped to the picture area
// with `marks` among them, then the shown captions. Without marks it paints
// the picture as it is saved. With `cache` (a view's, kept from its last
// frame) it paints the same pixels faster.
void paintComposition(QPainter& painter, const Composition& composition, const QRect& area,
                      const PictureMarks* marks = nullptr, RenderCache* cache = nullptr);

// The whole canvas as a picture of `size` (at most kMaxOutputSide a side),
// drawn at that size from the pictures' own pixels: the canvas's
// coordinates stretched to it, nothing scaled up after drawing.
QImage renderComposition(const Composition& composition, QSize size = {Composition::kCanvasSide, Composition::kCanvasSide},
                         const PictureMarks* marks = nullptr, RenderCache* cache = nullptr);

// Asked between the steps of painting (pictures, caption sizes and lines):
// true ends the painting early, its result then unused. A caller whose work
// may be given up (the composer) sets it once; unset, painting always runs
// to its end.
void setPaintingGivenUp(bool (*givenUp)());

// One caption as the canvas shows it: its text wrapped in its box, with its
// outline, shrunk to fit when asked to.
void paintCaption(QPainter& painter, const Caption& caption);

// The caption's font, or with `fit` the biggest size of it, down to 1 point,
// at which the wrapped text fits the box when drawn on `device`.
QFont captionPaintFont(const Caption& caption, QPaintDevice* device = nullptr);
