/*
 * Turns pasted or dropped data and files into pictures on the canvas. Still pictures come out as a
 * decoded image or the reason there is none, while moving GIFs stay as encoded bytes, so that
 * their frames reach the box. Both kinds search the data in the same order, encoded formats before
 * local files. The two placing methods each create an object and fill it, then share one last step
 * that sizes, positions and selects it.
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

namespace {

// A GIF with a single frame counts as a still, so it takes the decoded path.
bool moving(const QByteArray& bytes) { return gif::isGif(bytes) && gif::inspect(bytes).frames > 1; }

// A reason that says more than "no picture" wins over one that does not.
void keepTellingReason(PictureProblem& kept, PictureProblem met) {
    // The first specific reason stays: after TooManyBytes, a later Unreadable changes nothing.
    if (kept == PictureProblem::NotAPicture || kept == PictureProblem::None) kept = met;
}

}  // namespace

DecodedPicture pictureFromFile(const QString& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path.toStdString(), ec);
    if (ec) return {QImage(), PictureProblem::Unreadable};
    // Checked before reading, because an oversized file would otherwise be reported merely as
    // Unreadable.
    if (size > static_cast<std::uintmax_t>(kMaxPictureFileBytes)) return {QImage(), PictureProblem::TooManyBytes};
    const QByteArray bytes = readRegularFile(path.toStdString(), kMaxPictureFileBytes);
    // Empty bytes alone are ambiguous: a file of size 0 was read but holds no picture, while any
    // other size means the read failed.
    if (bytes.isEmpty()) return {QImage(), size == 0 ? PictureProblem::NotAPicture : PictureProblem::Unreadable};
    return decodePictureChecked(bytes, DecodeScale{.atLeastSide = kMaxKeptSide});
}

DecodedPicture pictureFrom(const QMimeData* data) {
    PictureProblem why = PictureProblem::NotAPicture;
    if (!data) return {QImage(), why};
    for (const char* format : {"image/png", "image/jpeg", "image/bmp", "image/gif"}) {
        const QString name = QString::fromLatin1(format);
        if (!data->hasFormat(name)) continue;
        DecodedPicture picture = decodePictureChecked(data->data(name), DecodeScale{.atLeastSide = kMaxKeptSide});
        if (picture.ok()) return picture;
        // A format that fails to decode does not end the search; later formats and then the files
        // still get their turn.
        keepTellingReason(why, picture.problem);
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        DecodedPicture picture = pictureFromFile(url.toLocalFile());
        if (picture.ok()) return picture;
        keepTellingReason(why, picture.problem);
    }
    return {QImage(), why};
}

QByteArray movingPictureFromFile(const QString& path) {
    QByteArray bytes = readRegularFile(path.toStdString(), kMaxPictureFileBytes);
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
        // A still decides too; its header is enough to tell.
        if (readPictureHeader(bytes).size.isValid()) return {};
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QByteArray bytes = readRegularFile(url.toLocalFile().toStdString(), kMaxPictureFileBytes);
        if (moving(bytes)) return bytes;
        if (readPictureHeader(bytes).size.isValid()) return {};
    }
    return {};
}

// Keeps the proportions: 4000 x 3000 becomes 1000 x 750, and 1000 x 600 is returned as it is.
QImage keptForCanvas(const QImage& picture) {
    if (picture.width() <= kMaxKeptSide && picture.height() <= kMaxKeptSide) return picture;
    return picture.scaled(kMaxKeptSide, kMaxKeptSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace ownpictures

int CanvasController::PlaceOwnPicture(const QImage& picture, std::optional<QPoint> centre) {
    if (picture.isNull()) return 0;
    const QImage kept = ownpictures::keptForCanvas(picture);
    const int id = createPictureObject();
    box_->composition().setPictureSource(id, kept);
    return showOwnPicture(id, centre);
}

int CanvasController::PlaceOwnMovingPicture(const QByteArray& gif, std::optional<QPoint> centre) {
    const int id = createPictureObject();
    box_->setPicture(id, gif);
    // Whether the bytes were accepted shows only afterwards, by the object having a picture.
    if (!box_->hasPicture(id)) {
        // Refused (the box said why): no empty object is left behind.
        box_->destroyObject(id);
        RefreshLayerList();
        return 0;
    }
    return showOwnPicture(id, centre);
}

// The object must already hold its picture, since its source is read here. Returns the id, so
// callers can tell success from their 0.
int CanvasController::showOwnPicture(int id, std::optional<QPoint> centre) {
    const QImage& kept = box_->composition().picture(id)->source();
    const int side = std::max(kept.width(), kept.height());
    if (side > ownpictures::kMaxShownSide) {
        // Zoom is in thousandths: a longer side of 800 gives 200 * 1000 / 800 = 250, a quarter.
        // The lower bound keeps the integer division from yielding 0.
        const int zoom = std::max(1, ownpictures::kMaxShownSide * 1000 / side);
        box_->setZoom(id, zoom, zoom);
    }
    // A face of the user's own goes into the body's next free slot, else
    // where it was dropped.
    if (const int slot = freeSlot(); slot >= 0) {
        fitToSlot(id, slot);
    } else if (centre) {
        // Uses the object's size after zooming, so the zoom has to be set first for the picture to
        // sit centred on the point.
        box_->moveObject(id, centre->x() - box_->objectWidth(id) / 2, centre->y() - box_->objectHeight(id) / 2);
    }
    RefreshLayerList();
    // Selected, as a pressed picture is, to be moved or nudged at once.
    s_.SelectedObjectId = id;
    s_.TargetObjectId = id;
    TrackHandleOwner(id);
    BindKeys(id);
    return id;
}
