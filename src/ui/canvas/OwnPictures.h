#pragma once

#include "platform/PictureDecoder.h"

#include <QByteArray>
#include <QImage>

class QMimeData;

// The user's own pictures, pasted or dropped.
namespace ownpictures {

// Files and pictures beyond the limits of any picture (Limits.h) are
// refused for the limit they pass, as the face window and the composer
// refuse them. A placed picture keeps at most this many pixels on its longer side, so
// that a big photo costs the canvas no more than a face does.
constexpr int kMaxKeptSide = 1000;
// And is shown at first at most this big, as a face is.
constexpr int kMaxShownSide = 200;

// The picture that clipboard or drop data carries: encoded image data
// (PNG, JPEG, BMP, GIF), else the first local file of its URLs that is a
// picture; a big JPEG is decoded at a fraction of its size no smaller than
// kMaxKeptSide. When there is none, why: the most telling reason met.
DecodedPicture pictureFrom(const QMimeData* data);

// The bytes of a moving GIF that clipboard or drop data carries (as
// image/gif, or as the first local file of its URLs that is a picture),
// else empty: stills go through pictureFrom.
QByteArray movingPictureFrom(const QMimeData* data);
// The bytes of the file at `path` when it is a moving GIF, else empty.
QByteArray movingPictureFromFile(const QString& path);

// The picture in the file at `path`, decoded by content as pictureFrom
// decodes it, or why there is none.
DecodedPicture pictureFromFile(const QString& path);

// `picture` scaled down to kMaxKeptSide when it is bigger.
QImage keptForCanvas(const QImage& picture);

}  // namespace ownpictures
