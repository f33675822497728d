/*
 * Takes pictures from files or MIME data and places them on the canvas as new objects. Stills are
 * handled as decoded images and moving GIFs as their raw bytes, and embedded picture data is tried
 * before local file URLs. Both placing methods end in showOwnPicture(), which shrinks, centres and
 * selects the object; they return its id, or 0 when nothing was placed.
 */
#include "canvas/OwnPictures.h"

#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "canvas/CanvasState.h"
#include "canvas/CartoonBox.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"

#include <QMimeData>
#include <QUrl>

namespace ownpictures {

QImage pictureFromFile(const QString& path) {
    const QByteArray bytes = readRegularFile(path.toStdString(), kMaxFileBytes);
    if (bytes.isEmpty()) return {};
    return decodePictureAtLeast(bytes, kMaxKeptSide);
}

QImage pictureFrom(const QMimeData* data) {
    if (!data) return {};
    for (const char* format : {"image/png", "image/jpeg", "image/bmp", "image/gif"}) {
        const QString name = QString::fromLatin1(format);
        // A format that is present but does not decode is passed over, so a later format or a file
        // URL can still supply the picture.
        if (!data->hasFormat(name)) continue;
        const QImage picture = decodePictureAtLeast(data->data(name), kMaxKeptSide);
        if (!picture.isNull()) return picture;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QImage picture = pictureFromFile(url.toLocalFile());
        if (!picture.isNull()) return picture;
    }
    return {};
}

namespace {

// A GIF with a single frame counts as a still.
bool moving(const QByteArray& bytes) { return gif::isGif(bytes) && gif::inspect(bytes).frames > 1; }

}  // namespace

QByteArray movingPictureFromFile(const QString& path) {
    QByteArray bytes = readRegularFile(path.toStdString(), kMaxFileBytes);
    return moving(bytes) ? bytes : QByteArray();
}

QByteArray movingPictureFrom(const QMimeData* data) {
    if (!data) return {};
    // The first picture the data carries decides, as for stills.
    for (const char* format : {"image/png", "image/jpeg", "image/bmp", "image/gif"}) {
        const QString name = QString::fromLatin1(format);
        if (!data->hasFormat(name)) continue;
        const QByteArray bytes = data->data(name);
        if (moving(bytes)) return bytes;
        // A still that decodes ends the search: a PNG offered beside a GIF of 12 frames gives an
        // empty result here, which leaves the data to pictureFrom().
        if (!decodePicture(bytes).isNull()) return {};
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QByteArray bytes = readRegularFile(url.toLocalFile().toStdString(), kMaxFileBytes);
        if (moving(bytes)) return bytes;
        if (!decodePicture(bytes).isNull()) return {};
    }
    return {};
}

// Never enlarges. When either side is over the limit, the longer one becomes kMaxKeptSide and the
// other shrinks in proportion.
QImage keptForCanvas(const QImage& picture) {
    if (picture.width() <= kMaxKeptSide && picture.height() <= kMaxKeptSide) return picture;
    return picture.scaled(kMaxKeptSide, kMaxKeptSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace ownpictures

int CanvasController::PlaceOwnPicture(const QImage& picture, std::optional<QPoint> centre) {
    // Tested before the object is created, so a null picture leaves nothing to undo.
    if (picture.isNull()) return 0;
    const QImage kept = ownpictures::keptForCanvas(picture);
    const int id = createPictureObject();
    box_->composition().setPictureSource(id, kept);
    return showOwnPicture(id, centre);
}

int CanvasController::PlaceOwnMovingPicture(const QByteArray& gif, std::optional<QPoint> centre) {
    const int id = createPictureObject();
    box_->setPicture(id, gif);
    if (!box_->hasPicture(id)) {
        // Refused (the box said why): no empty object is left behind.
        box_->destroyObject(id);
        RefreshLayerList();
        return 0;
    }
    return showOwnPicture(id, centre);
}

int CanvasController::showOwnPicture(int id, std::optional<QPoint> centre) {
    const QImage& kept = box_->composition().picture(id)->source();
    const int side = std::max(kept.width(), kept.height());
    if (side > ownpictures::kMaxShownSide) {
        // Zoom is in thousandths: a longer side four times the limit gives 250. The lower bound of
        // 1 keeps the integer division from yielding a zoom of 0 for an extremely long side.
        const int zoom = std::max(1, ownpictures::kMaxShownSide * 1000 / side);
        box_->setZoom(id, zoom, zoom);
    }
    // The box is positioned by its top-left corner, so half the object's size is taken off the
    // centre. Without a centre the object stays where it was created.
    if (centre) box_->moveObject(id, centre->x() - box_->objectWidth(id) / 2, centre->y() - box_->objectHeight(id) / 2);
    RefreshLayerList();
    // Selected, as a pressed picture is, to be moved or nudged at once.
    s_.SelectedObjectId = id;
    s_.TargetObjectId = id;
    TrackHandleOwner(id);
    BindKeys(id);
    return id;
}
