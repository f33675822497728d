#pragma once

#include <QImage>

class PictureBox;
class QWidget;
class SkinButton;

// The look shared by the secondary windows: borderless, a blue band over a
// dark body, dragged by their background.
namespace skin {

QImage windowBackground(int width, int height);

// Makes `window` a borderless skinned window of the given size with `picture`
// (or the plain skin) as background; returns the background, which drags the
// window when `draggable`, and places the window centred over MainWindow.
// Call it before making the controls, so they lie above it.
PictureBox* skinWindow(QWidget* window, int width, int height, const QImage& picture = {}, bool draggable = true);

// The small minimise and close picture buttons of a title band.
SkinButton* minimiseButton(QWidget* window, const char* designName, int left, int top);
SkinButton* closeButton(QWidget* window, const char* designName, int left, int top);

}  // namespace skin
