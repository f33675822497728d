#pragma once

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
class MainShortcuts;
class PictureDrops;
class UndoHistory;
class IconList;
class PictureBox;
class SkinButton;
class SkinComboBox;
class SkinLabel;
class SkinSlider;
class StripDrag;

// Every control of MainWindow, by role; each widget carries its object name
// (noted beside it). The subsystems get this to wire their handlers.
struct MainWindowControls {
    PictureBox* skinCorner = nullptr;        // 窗口EX1
    PictureBox* topStrip = nullptr;          // 图片框EX1
    SkinButton* joinGroupButton = nullptr;   // 按钮EX4
    SkinLabel* fontSourceLabel = nullptr;    // 标签EX3 "赞"
    SkinButton* helpButton = nullptr;        // 按钮EX2_使用帮助
    SkinButton* settingsButton = nullptr;    // 按钮EX2_设置
    SkinButton* minimiseButton = nullptr;    // 按钮EX3_最小化
    SkinButton* exitButton = nullptr;        // 按钮EX1_退出
    IconList* bodyCategoryList = nullptr;    // 图标列表框EX1_body类
    SkinComboBox* bodyChoiceCombo = nullptr; // 组合框EX1_身体
    IconList* bodyList = nullptr;            // 图标列表框EX1_身体
    SkinLabel* sliderCaption = nullptr;      // 标签EX4 "幅度控制："
    SkinSlider* nudgeSlider = nullptr;       // 滑块条EX1
    PictureBox* canvasFrame = nullptr;       // 图片框EX3
    QWidget* scratchPanel = nullptr;         // 画板1
    IconList* layerList = nullptr;           // 图标列表框EX1_图层
    SkinButton* clearCaption1Button = nullptr;  // 按钮EX2 "清空文字"
    SkinButton* clearCaption2Button = nullptr;  // 按钮EX3 "清空文字"
    SkinButton* clearCanvasButton = nullptr;    // 按钮EX5 "清空画板"
    SkinComboBox* galleryCombo = nullptr;    // 组合框EX1_图库
    SkinButton* galleryButton = nullptr;     // 按钮EX1 "个人图库"
    IconList* faceList = nullptr;            // 图标列表框EX1_脸型
    IconList* faceCategoryList = nullptr;    // 图标列表框EX1_face类
    PictureBox* bottomStrip = nullptr;       // 图片框EX2
    SkinLabel* siteLinkLeft = nullptr;       // 标签EX1
    SkinLabel* onlineLabel = nullptr;        // 标签EX5_在线人数
    SkinLabel* siteLinkRight = nullptr;      // 标签EX2
    QTimer* updateTimer = nullptr;           // 时钟1
    QTimer* onlineTimer = nullptr;           // 时钟2

    // The glued panes.
    CanvasWindow* canvasWindow = nullptr;
    CanvasController* canvasController = nullptr;  // the canvas's objects and manipulation
    CanvasCommands* canvasCommands = nullptr;      // context menu, keys, clear-canvas button
    HandleOverlay* handleOverlay = nullptr;
    CaptionBar* captionBar = nullptr;
    CaptionColorPanel* captionColorPanel = nullptr;
    CaptionEditor* captionEditor = nullptr;        // what the caption bar does to the captions
    UndoHistory* undoHistory = nullptr;            // undo and redo of the composition
    MainShortcuts* shortcuts = nullptr;            // Ctrl+Z, Y, S, C, V
    PictureDrops* pictureDrops = nullptr;          // pictures dropped on the canvas and the lists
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

    // Offsets of the glued panes from MainWindow's top-left corner.
    static constexpr QPoint kCanvasOffset{297, 112};
    static constexpr QPoint kCaptionBarOffset{288, 520};

signals:
    // The exit button was pressed and the list choices are saved.
    void exitRequested();

protected:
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

    void createControls();
    void runCreationSequence();
    void placeGluedWindows();
    void ensureConfigIni();
    void loadCaptionPresets();
    void onExitClicked();
};
