#pragma once

struct AppState;
struct MainWindowControls;

// Creation step of MainWindow: binds CaptionBar's "保存并复制" to the save
// and hands the canvas its clipboard routine for gallery pictures.
void SetUpSaveAndCopy(AppState& state, const MainWindowControls& c);

// The save as the windows run it: the gallery of the gallery combo box, the
// size fields of CaptionBar, the picture drawn from CanvasWindow and
// HandleOverlay, the program's message box.
void SavePicture(AppState& state, const MainWindowControls& c);
