/*
 * Works out the canvas's pixel places, angles, zoom steps and row text from plain numbers. The
 * functions share no state, and fractions are cut toward zero, so 47.5 becomes 47.
 */
#include "canvas/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace canvasgeo {

namespace {
int cut(double v) { return static_cast<int>(v); }
}  // namespace

std::array<QPoint, 8> handleDotPlaces(int l, int t, int w, int h) {
    const int midX = cut(l + w / 2.0), midY = cut(t + h / 2.0);
    return {QPoint(l - 8, t - 8), QPoint(midX, t - 35),    QPoint(l + w, t - 8), QPoint(l - 8, t + h),
            QPoint(midX, t + h),  QPoint(l + w, t + h),   QPoint(l - 8, midY),  QPoint(l + w, midY)};
}

bool handleAngle(int x, int y, int cx, int cy, int* angle) {
    if (x == cx && y == cy) return false;
    const int dx = x - cx, dy = y - cy;
    // Straight above or below: the quotient is infinite and its arctangent
    // plus or minus a right angle.
    const double t = dx == 0 ? (dy > 0 ? M_PI / 2 : -M_PI / 2) : std::atan(double(dy) / double(dx));
    // The arctangent covers only half a circle, so the side of the centre picks the half: dx 10,
    // dy 10 gives 45 + 90 = 135, and dx -10, dy 10 gives -45 - 90 = -135.
    const double d = t * 180.0 / 3.1415926535;
    *angle = cut(x >= cx ? d + 90.0 : d - 90.0);
    return true;
}

int wheelZoomStep(int current, int delta) {
    return std::clamp(delta > 0 ? current + 50 : current - 100, 100, 20000);
}

QString layerRowText(int row, int id) {
    return QString::fromUtf8("图层") + QString::number(row) + QLatin1Char('\\') + QString::number(id);
}

}  // namespace canvasgeo
