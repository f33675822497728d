#pragma once

class QWidget;

namespace skin {

// Moves a secondary window so that its centre lies on the centre of the
// program's main window (the visible top-level window named "MainWindow"),
// or of the screen while there is none. Called before the window shows.
void centreOverMainWindow(QWidget* window);

}  // namespace skin
