// The object model of the canvas: set-up, placing and swapping pictures,
// the selection with its handle dots, the layer list.
#include "assets/AssetControls.h"
#include "assets/AssetState.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasControls.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasGeometry.h"
#include "canvas/CanvasWindow.h"
#include "composition/Defaults.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"

#include <QCoreApplication>
#include <QFile>

#include <vector>

static void initCanvasPictures() { Q_INIT_RESOURCE(CanvasPictures); }

namespace {

QByteArray readResource(const char* path) {
    initCanvasPictures();
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

const QByteArray& CanvasController::noticePicture() {
    static const QByteArray bytes = readResource(":/canvas/notice.png");
    return bytes;
}

const QByteArray& CanvasController::rotateHandlePicture() {
    static const QByteArray bytes = readResource(":/canvas/rotate_handle.png");
    return bytes;
}

CanvasController::CanvasController(CanvasState& state, const AssetState& assets, const CanvasControls& controls,
                                   const AssetControls& lists, QWidget* mainWindow)
    : QObject(mainWindow), s_(state), assets_(assets), c_(controls), lists_(lists), mainWindow_(mainWindow),
      canvas_(controls.canvasWindow),
      box_(controls.canvasWindow->box()) {
    setUpCanvas();
    wire();
}

CanvasController::~CanvasController() {
    // A scene still read for the canvas is of no use any more.
    if (sceneGivenUp_) *sceneGivenUp_ = true;
}

CanvasWindow* CanvasController::canvasWindow() const { return canvas_; }
CartoonBox* CanvasController::box() const { return box_; }

void CanvasController::setUpLayerList(IconList* layerList, const QFont& font) {
    layerList->setItemSize(75, 25);
    layerList->setShowsText(true);
    layerList->setTextColor(QColor(255, 255, 255));
    layerList->setTextFont(font);
    // No scroll bar narrows the rows: the list scrolls a row at a time.
    layerList->setScrollsByRows(true);
}

void CanvasController::setUpCanvas() {
    for (int& dot : dots_) dot = box_->createObject(canvas_->handleDotTemplate(), 0, 0, false);
    box_->setPicture(dots_[1], rotateHandlePicture());
    s_.TextObjectIds[0] = box_->createObject(canvas_->textTemplate(), 80, 310, true);
    s_.TextObjectIds[1] = box_->createObject(canvas_->textTemplate(), 80, 350, true);
    // The context menu joins here when the canvas commands are set up.
}

int CanvasController::createPictureObject() {
    s_.PictureCount += 1;
    const int id = box_->createObject(canvas_->pictureTemplate(), kDefaultPicturePlace.x(), kDefaultPicturePlace.y(), true);
    s_.CreationList.push_back(id);
    return id;
}

int CanvasController::PlaceAsset(AssetKind kind) {
    const QByteArray& notice = noticePicture();
    const bool noticeCase = s_.CurrentBodyPicture == notice || s_.CurrentFacePicture == notice;
    const int id = createPictureObject();
    if (noticeCase) {
        box_->setPicture(id, notice);
        box_->setZoom(id, 900, 900);
        s_.CurrentBodyPicture.clear();
        s_.CurrentFacePicture.clear();
        return id;
    }
    switch (kind) {
    case AssetKind::Face:
        box_->setPicture(id, s_.CurrentFacePicture);
        box_->setZoom(id, kDefaultFaceZoom, kDefaultFaceZoom);
        break;
    case AssetKind::Body:
        box_->setPicture(id, s_.CurrentBodyPicture);
        break;
    case AssetKind::Gallery:
        box_->setPicture(id, s_.CurrentFacePicture);
        break;
    }
    return id;
}

void CanvasController::assetClicked(QByteArray& current, const QByteArray& picture, AssetKind kind,
                                    bool galleryBranch) {
    s_.AssetClickCount += 1;
    current = picture;
    if (s_.AssetClickCount == 1) current = noticePicture();
    if (s_.AssetClickCount == 1 && !galleryBranch) {
        // The notice is a picture of its own: it never takes the place of
        // one the user pasted or dropped before the first click.
        PlaceAsset(kind);
    } else if (galleryBranch) {
        PlaceAsset(AssetKind::Gallery);
        // PlaceAsset may have emptied it (the notice case): hand over what
        // it holds now.
        if (copyPictureToClipboard) copyPictureToClipboard(s_.CurrentFacePicture);
    } else if (s_.SelectedObjectId == 0) {
        int shown = s_.TargetObjectId;
        if (box_->objectExists(shown)) {
            box_->setPicture(shown, current);
            SelectObject(shown);
        } else {
            shown = PlaceAsset(kind);
        }
        // Which picture holds the body: a face put on it makes it a face.
        if (kind == AssetKind::Body) s_.BodyObjectId = shown;
        else if (shown == s_.BodyObjectId) s_.BodyObjectId = 0;
    }
    RefreshLayerList();
}

void CanvasController::faceItemClicked(int item) {
    const auto& pictures = assets_.FacePictures;
    const QByteArray bytes =
        item >= 1 && item <= static_cast<int>(pictures.size()) ? pictures[static_cast<size_t>(item - 1)] : QByteArray();
    const bool gallery = assets_.GalleryMode == FaceListSource::Gallery;
    if (!gallery && placeInSlot(bytes)) return;
    assetClicked(s_.CurrentFacePicture, bytes, AssetKind::Face, gallery);
}

void CanvasController::placeFace(const QByteArray& picture) {
    onMainWindowLeftPressed();
    if (placeInSlot(picture)) return;
    assetClicked(s_.CurrentFacePicture, picture, AssetKind::Face, false);
}

void CanvasController::bodyItemClicked(int item) {
    const auto& pictures = assets_.BodyPictures;
    const bool known = item >= 1 && item <= static_cast<int>(pictures.size());
    const QByteArray bytes = known ? pictures[static_cast<size_t>(item - 1)] : QByteArray();
    const int before = s_.BodyObjectId;
    const int clicks = s_.AssetClickCount;
    assetClicked(s_.CurrentBodyPicture, bytes, AssetKind::Body, false);
    // The body shown learns its face places, and takes over the faces of
    // the body before it.
    if (s_.BodyObjectId != 0 && clicks > 0 && !bytes.isEmpty() && (s_.BodyObjectId != before || known)) {
        const auto& files = assets_.BodyFiles;
        takeAsBody(s_.BodyObjectId, size_t(item - 1) < files.size() ? files[size_t(item - 1)] : std::string());
    }
}

void CanvasController::SelectObject(int id) {
    // Drag and rotation start.
    s_.DragOffset = s_.PressPoint - QPoint(box_->objectLeft(id), box_->objectTop(id));
    s_.Dragging = true;
    if (id == dots_[1]) {
        s_.RotateMode = HandleTurn::Turning;
        // The picture may have moved or been zoomed since it was selected:
        // the turn is about where its centre is now.
        s_.HandleCentre = objectCentre(s_.SelectedObjectId);
        return;
    }
    s_.TargetObjectId = id;
    s_.SelectedObjectId = id;
    TrackHandleOwner(id);
    BindKeys(id);
}

void CanvasController::TrackHandleOwner(int id) {
    if (!box_->isPicture(id)) return;
    s_.HandleOwnerId = id;
    s_.HandleCentre = objectCentre(id);
    ShowHandleDots(true);
    PlaceHandleDots(id);
}

QPoint CanvasController::objectCentre(int id) const {
    return QPoint(static_cast<int>(box_->objectLeft(id) + box_->objectWidth(id) / 2.0),
                  static_cast<int>(box_->objectTop(id) + box_->objectHeight(id) / 2.0));
}

void CanvasController::ShowHandleDots(bool show) {
    for (int dot : dots_) box_->setObjectVisible(dot, show);
}

void CanvasController::PlaceHandleDots(int id) {
    const auto places =
        canvasgeo::handleDotPlaces(box_->objectLeft(id), box_->objectTop(id), box_->objectWidth(id), box_->objectHeight(id));
    // Each move of a dot may come back here through the position event; a
    // dot already in place raises none, so the cascade ends.
    for (size_t k = 0; k < dots_.size(); ++k) box_->moveObject(dots_[k], places[k].x(), places[k].y());
    const int dotLayer = box_->layer(s_.HandleOwnerId) + 1;
    for (int dot : dots_) box_->setLayer(dot, dotLayer);
}

void CanvasController::layerListClicked(int item) {
    const int id = lists_.layerList->itemData(item);
    s_.SelectedObjectId = id;
    s_.TargetObjectId = id;
    TrackHandleOwner(id);
    BindKeys(id);
}

void CanvasController::RefreshLayerList() {
    IconList* list = lists_.layerList;
    // Always recounted, also right after DeleteAllPictures.
    s_.LayerRowCount = box_->pictureCount();
    list->removeAll();
    size_t next = 0;
    for (int row = 1; row <= s_.LayerRowCount; ++row) {
        while (next < s_.CreationList.size() && !box_->objectExists(s_.CreationList[next])) ++next;
        if (next >= s_.CreationList.size()) break;
        const int item = list->appendItem(false);
        list->setItemText(item, canvasgeo::layerRowText(row, s_.CreationList[next]), false);
        list->setItemData(item, s_.CreationList[next]);
        ++next;
    }
    list->redraw();
}

void CanvasController::showRestoredPictures() {
    RefreshLayerList();
    if (box_->isPicture(s_.SelectedObjectId)) TrackHandleOwner(s_.SelectedObjectId);
    else ShowHandleDots(false);
}

void CanvasController::DeleteAllPictures() {
    ShowHandleDots(false);
    // The first picture of the run (normally the notice) stays, and so
    // does the body: clearing is for the faces and pictures laid over it.
    const int first = s_.CreationList.empty() ? 0 : s_.CreationList.front();
    std::vector<int> doomed;
    for (const auto& [id, picture] : box_->composition().pictures())
        if (id != first && id != s_.BodyObjectId) doomed.push_back(id);
    for (int id : doomed) box_->destroyObject(id);
    RefreshLayerList();
}
