#pragma once

#include <QPoint>
#include <QString>

#include <array>

// The arithmetic of the canvas, apart from the widgets. Every computed
// coordinate or angle is cut toward zero.
namespace canvasgeo {

// Places (left, top) of the eight handle dots around a rectangle; index 0
// is dot 1, index 1 dot 2 (the rotation handle, 35 pixels above the top).
std::array<QPoint, 8> handleDotPlaces(int left, int top, int width, int height);

// Angle that points an object's top from its centre (cx, cy) toward the
// pointer (x, y): straight above 0, right 90, below 180, left -90. For a
// pointer on the centre itself there is no direction: returns false.
bool handleAngle(int x, int y, int cx, int cy, int* angle);

// Wheel zoom: from `current` per-mille, a notch away from the user (delta
// above 0) adds 50, any other takes 100; kept within 100..20000.
int wheelZoomStep(int current, int delta);

// The text of layer row `row` that lists picture `id`: "图层2\14".
QString layerRowText(int row, int id);

}  // namespace canvasgeo
