#pragma once

class CanvasCommands;
class CanvasController;
class CanvasWindow;
class HandleOverlay;
class SkinButton;
class SkinSlider;

// The canvas's panes and the controls of MainWindow that belong to it. The
// lists it answers (faces, bodies, layers) are the asset controls.
struct CanvasControls {
    SkinSlider* nudgeSlider = nullptr;        // 滑块条EX1
    SkinButton* clearCanvasButton = nullptr;  // 按钮EX5 "清空画板"
    CanvasWindow* canvasWindow = nullptr;
    CanvasController* canvasController = nullptr;  // the canvas's objects and manipulation
    CanvasCommands* canvasCommands = nullptr;      // context menu, keys, clear-canvas button
    HandleOverlay* handleOverlay = nullptr;
};
