#pragma once

#include <QImage>

#include <functional>

class QWidget;

// What the canvas shows, drawn from the windows themselves (so nothing lying
// over the program on screen can spoil it): the canvas pane with its box,
// then the caption overlay's labels on top, both 400 x 400 from the pane's
// top-left corner, as a 32-bit picture. The editing marks are left out: the
// overlay's eight handle labels are skipped and the labels' highlight is
// off while drawing; hideBoxMarks(true) is called before drawing the pane
// and hideBoxMarks(false) after it, to take the box's handle dots away.
// A null picture when there is no pane.
QImage renderCanvasArea(QWidget* canvasPane, QWidget* overlay, const std::function<void(bool)>& hideBoxMarks = {});
