#pragma once

#include "platform/ImageGroup.h"
#include "platform/PopupMenu.h"

#include <QByteArray>
#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A caption font: face, size in points, style bits (1 bold, 2 italic,
// 4 underline, 8 strikeout) and two values always passed as 255 and 3.
struct FontValue {
    std::string face;
    int size = 0;
    int style = 0;
    int charset = 255;
    int quality = 3;
    bool isSet() const { return !face.empty(); }
};

// The program-wide state shared by the subsystems, one member per shared
// variable. The application object owns the one instance; tests make their
// own with a sandbox as RunDirectory.
struct AppState {
    // Folder of the executable; every file is addressed below it.
    std::filesystem::path RunDirectory;

    std::string DonorText;
    int SelectedObjectId = 0;
    int TargetObjectId = 0;
    int HandleOwnerId = 0;
    QPoint HandleCentre{0, 0};
    int UpdateCheckMode = 0;
    std::string ChangeLogText;
    int GalleryMode = 0;
    std::vector<int> FaceIcons;
    std::vector<QByteArray> FacePictures;
    ImageGroup PictureGroup;
    int SelectedBodyCategory = 0;
    std::vector<std::string> BodyCategories;
    std::vector<int> BodyIcons;
    std::vector<QByteArray> BodyPictures;
    int OnlineLabelPresses = 0;
    int AssetClickCount = 0;
    QByteArray CurrentFacePicture;
    int PictureCount = 0;
    QByteArray CurrentBodyPicture;
    std::array<int, 100> LayerSlots{};
    std::vector<int> CreationList;
    QPoint DragOffset{0, 0};
    QPoint PressPoint{0, 0};
    int Dragging = 0;
    int RotateMode = 0;
    int LayerRowCount = 0;
    int ClearedMark = 0;
    std::string OnlineCountText;
    int ManualCheckPresses = 0;
    std::string CounterPageText;
    std::string SavedBodyChoice;
    std::vector<std::string> FaceCategories;
    int OverlayTarget = 0;
    QPointer<QLabel> OverlayTargetLabel;
    PopupMenu CanvasMenu;
    std::array<int, 2> TextObjectIds{};
    int SavedPictureNumber = 0;
    int WheelZoom = 0;
    FontValue CaptionFont;

    std::filesystem::path configIni() const { return RunDirectory / "config" / "config.ini"; }
    std::filesystem::path cacheDir() const { return RunDirectory / "cache"; }
};
