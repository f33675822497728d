// Direct manipulation of the canvas: the press and release rules, dragging,
// turning with the rotation handle, wheel zoom and keyboard nudging.
#include "assets/AssetControls.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasControls.h"
#include "canvas/CanvasState.h"
#include "canvas/CanvasGeometry.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "canvas/CartoonBox.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

namespace {

// Up, down, left, right, turn anticlockwise ([), turn clockwise (]).
constexpr std::array<Qt::Key, 6> kNudgeKeys{Qt::Key_Up,   Qt::Key_Down,        Qt::Key_Left,
                                            Qt::Key_Right, Qt::Key_BracketLeft, Qt::Key_BracketRight};

}  // namespace

void CanvasController::wire() {
    c_.nudgeSlider->setRange(0, 20);
    c_.nudgeSlider->setValue(1);

    connect(box_, &CartoonBox::leftPressed, this, &CanvasController::onBoxLeftPressed);
    connect(box_, &CartoonBox::objectLeftPressed, this, &CanvasController::SelectObject);
    connect(box_, &CartoonBox::objectRightPressed, this, &CanvasController::onObjectRightPressed);
    connect(box_, &CartoonBox::pointerMoved, this, &CanvasController::onPointerMoved);
    connect(box_, &CartoonBox::objectLeftReleased, this, &CanvasController::onObjectLeftReleased);
    connect(box_, &CartoonBox::objectPositionChanged, this, &CanvasController::onObjectPositionChanged);
    connect(box_, &CartoonBox::wheelTurned, this, &CanvasController::onWheel);
    connect(canvas_, &CanvasWindow::stripLeftReleased, this, &CanvasController::onStripLeftReleased);
    connect(c_.nudgeSlider, &QSlider::valueChanged, this, &CanvasController::onSliderChanged);
    connect(lists_.faceList, &IconList::itemClicked, this, &CanvasController::faceItemClicked);
    connect(lists_.bodyList, &IconList::itemClicked, this, &CanvasController::bodyItemClicked);
    connect(lists_.layerList, &IconList::itemClicked, this, &CanvasController::layerListClicked);

    // MainWindow's presses and releases are watched where they enter its
    // window, once each, before any control of it handles them: a click on
    // an asset list clears the selection before the list reports the click.
    QCoreApplication::instance()->installEventFilter(this);
}

bool CanvasController::isMainWindowPart(QWidget* w) const {
    // The glued panes stand for windows of their own.
    for (const QPointer<QWidget>& pane : panes_) {
        if (pane && (pane == w || pane->isAncestorOf(w))) return false;
    }
    return true;
}

bool CanvasController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) || !mainWindow_ ||
        watched != mainWindow_->windowHandle()) {
        return false;
    }
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() != Qt::LeftButton) return false;
    if (type == QEvent::MouseButtonPress) {
        QWidget* target = mainWindow_->childAt(e->position().toPoint());
        mainWindowLeftDown_ = isMainWindowPart(target ? target : mainWindow_.data());
        if (mainWindowLeftDown_) onMainWindowLeftPressed();
    } else if (mainWindowLeftDown_) {
        // The release belongs to whoever got the press.
        mainWindowLeftDown_ = false;
        onMainWindowLeftReleased();
    }
    return false;
}

void CanvasController::onMainWindowLeftPressed() { s_.SelectedObjectId = 0; }

void CanvasController::onMainWindowLeftReleased() {
    emit mainWindowReleased();
    BindKeys(s_.SelectedObjectId);
}

void CanvasController::onBoxLeftPressed(int x, int y) {
    s_.PressPoint = QPoint(x, y);
    s_.RotateMode = HandleTurn::Stopped;
    ShowHandleDots(false);
    emit boxPressed();
}

void CanvasController::onObjectRightPressed(int id) {
    // The menu that follows acts on the picture under the pointer: it is
    // selected as a left press selects it, with no drag or turn. A right
    // press on empty canvas or on a handle dot leaves the selection.
    if (!box_->isPicture(id)) return;
    s_.TargetObjectId = id;
    s_.SelectedObjectId = id;
    TrackHandleOwner(id);
    BindKeys(id);
}

void CanvasController::onPointerMoved(int x, int y, int pressedId) {
    if (s_.Dragging && box_->isPicture(pressedId)) {
        box_->moveObject(pressedId, x - s_.DragOffset.x(), y - s_.DragOffset.y());
    } else if (s_.RotateMode == HandleTurn::Turning) {
        int angle = 0;
        // With the pointer on the centre there is no direction to turn to.
        if (canvasgeo::handleAngle(x, y, s_.HandleCentre.x(), s_.HandleCentre.y(), &angle)) {
            box_->setAngle(s_.SelectedObjectId, angle);
        }
    }
}

void CanvasController::onObjectLeftReleased(int id) {
    s_.Dragging = false;
    // The release ends turning as it ends dragging.
    if (s_.RotateMode == HandleTurn::Turning) s_.RotateMode = HandleTurn::Stopped;
    if (box_->isPicture(id)) PlaceHandleDots(id);
}

void CanvasController::onObjectPositionChanged(int) {
    // With a dot selected (a press on a dot other than 2), placing the dots
    // around it moves that dot again, and the cascade would never end.
    if (box_->kindOf(s_.SelectedObjectId) == ObjectKind::HandleDot) return;
    PlaceHandleDots(s_.SelectedObjectId);
}

void CanvasController::onWheel(int delta) {
    // Each notch starts from the selected object's own zoom, so one object's
    // zoom never carries over to another.
    const int from = box_->objectExists(s_.SelectedObjectId) ? box_->zoomX(s_.SelectedObjectId) : s_.WheelZoom;
    s_.WheelZoom = canvasgeo::wheelZoomStep(from, delta);
    ZoomKeepingCentre(s_.WheelZoom);
    PlaceHandleDots(s_.SelectedObjectId);
}

void CanvasController::ZoomKeepingCentre(int z) {
    const int id = s_.SelectedObjectId;
    if (!box_->objectExists(id)) return;
    const int l = box_->objectLeft(id), t = box_->objectTop(id);
    const int w = box_->objectWidth(id), h = box_->objectHeight(id);
    box_->setZoom(id, z, z);
    const int w2 = box_->objectWidth(id), h2 = box_->objectHeight(id);
    box_->moveObject(id, l + w / 2 - w2 / 2, t + h / 2 - h2 / 2);
}

void CanvasController::onStripLeftReleased() {
    ShowHandleDots(false);
    s_.SelectedObjectId = 0;
}

void CanvasController::onSliderChanged() {
    ShowHandleDots(false);
    emit nudgeSliderChanged();
    BindKeys(s_.SelectedObjectId);
}

void CanvasController::BindKeys(int id) { box_->bindKeys(id, c_.nudgeSlider->value(), 0, kNudgeKeys); }
