#pragma once

#include "platform/PopupMenu.h"

#include <QByteArray>
#include <QPoint>

#include <array>
#include <vector>

// Whether pointer moves turn the selected picture: from a press on the
// rotation handle until the release, or from a press on the box until the
// next press on the handle.
enum class HandleTurn { None, Turning, Stopped };

// What the canvas keeps between events: the selection, the picture the
// handle dots surround, the drag or turn in progress, the pictures placed
// in this run and the caption the overlay last touched.
struct CanvasState {
    int SelectedObjectId = 0;
    int TargetObjectId = 0;
    int HandleOwnerId = 0;
    QPoint HandleCentre{0, 0};
    int AssetClickCount = 0;
    QByteArray CurrentFacePicture;
    int PictureCount = 0;
    QByteArray CurrentBodyPicture;
    std::vector<int> CreationList;
    QPoint DragOffset{0, 0};
    QPoint PressPoint{0, 0};
    bool Dragging = false;
    HandleTurn RotateMode = HandleTurn::None;
    int LayerRowCount = 0;
    int OverlayTarget = 0;
    // The picture the last body click put a body on (0 for none): clearing
    // the canvas keeps it, as it keeps the first picture of the run.
    int BodyObjectId = 0;
    PopupMenu CanvasMenu;
    std::array<int, 2> TextObjectIds{};
    int WheelZoom = 0;
};
