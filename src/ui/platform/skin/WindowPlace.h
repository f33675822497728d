#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace skin {

// Moves a secondary window so that its centre lies on the centre of the
// program's main window (the visible top-level window named "MainWindow"),
// or of the screen while there is none. Called before the window shows.
void centreOverMainWindow(QWidget* window);

// Where a window of `size` first goes on a screen whose free area is
// `available`: centred, and wholly inside it where it fits. A window taller
// than the area has its top at the area's top (its title strip on the
// screen); one wider than the area has its right end at the area's right
// edge, where the title strip's buttons (close among them) are.
QPoint placeOnScreen(const QSize& size, const QRect& available);

}  // namespace skin
