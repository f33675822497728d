#pragma once

#include "assets/AssetControls.h"
#include "canvas/CanvasControls.h"
#include "captions/CaptionControls.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

struct AppState;
struct Endpoints;
struct OnlineContext;
class CanvasCommands;
class Composition;
class CanvasController;
class CanvasWindow;
class CaptionBar;
class CaptionColorPanel;
class CaptionEditor;
class HandleOverlay;
class IconList;
class PictureBox;
class SkinButton;
class SkinComboBox;
class SkinLabel;
class SkinSlider;
class MainShortcuts;
class PictureDrops;
class SaveAndCopy;
class UndoHistory;
class StripDrag;

// Every control of MainWindow, by role, with its object name beside it. The
// subsystems' own parts are handed to them; the rest is MainWindow's.
struct MainWindowControls : AssetControls, CanvasControls, CaptionControls {
    PictureBox* skinCorner = nullptr;       // 窗口EX1
    PictureBox* topStrip = nullptr;         // 图片框EX1
    SkinButton* joinGroupButton = nullptr;  // 按钮EX4
    SkinButton* helpButton = nullptr;       // 按钮EX2_使用帮助
    SkinButton* settingsButton = nullptr;   // 按钮EX2_设置
    SkinButton* minimiseButton = nullptr;   // 按钮EX3_最小化
    SkinButton* exitButton = nullptr;       // 按钮EX1_退出
    SkinLabel* sliderCaption = nullptr;     // 标签EX4 "幅度控制："
    PictureBox* canvasFrame = nullptr;      // 图片框EX3
    PictureBox* bottomStrip = nullptr;      // 图片框EX2
    SkinLabel* siteLinkLeft = nullptr;      // 标签EX1
    SkinLabel* siteLinkRight = nullptr;     // 标签EX2
    QTimer* updateTimer = nullptr;          // 时钟1
    QTimer* onlineTimer = nullptr;          // 时钟2
    UndoHistory* undoHistory = nullptr;     // undo and redo of the composition
    MainShortcuts* shortcuts = nullptr;     // Ctrl+Z, Y, S, C, V
    PictureDrops* pictureDrops = nullptr;   // pictures dropped on the canvas and the lists
    SkinButton* faceWindowButton = nullptr; // 按钮EX_照片做脸, under the face categories
};

// The program's main window: borderless, 1100 x 667, dragged by its top and
// bottom strips; its end ends the program.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(AppState& state, const Endpoints& endpoints, QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowControls& controls() const { return c_; }
    // The picture being made, which the canvas and the caption overlay show.
    Composition& composition() const { return *composition_; }

    static constexpr QSize kSize{1100, 667};
    // Offsets of the glued panes from MainWindow's top-left corner.
    static constexpr QPoint kCanvasOffset{297, 112};
    static constexpr QPoint kCaptionBarOffset{288, 520};

signals:
    // The exit button was pressed and the list choices are saved.
    void exitRequested();
    // The first frame is on the screen; what it did not need starts now.
    void firstFrameShown();

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    AppState& state_;
    const Endpoints& endpoints_;
    MainWindowControls c_;
    Composition* composition_;
    std::shared_ptr<OnlineContext> online_;
    std::unique_ptr<StripDrag> topDrag_;
    std::unique_ptr<StripDrag> bottomDrag_;
    bool firstFramePainted_ = false;
    std::unique_ptr<SaveAndCopy> saveAndCopy_;

    void createControls();
    void runCreationSequence();
    // The part of the creation the first frame does not need.
    void runAfterFirstFrame();
    void placeGluedWindows();
    void ensureConfigIni();
    void loadCaptionPresets();
    void onExitClicked();
};
