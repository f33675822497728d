#pragma once

#include <QImage>

#include <cmath>

// How far a written picture is from the one it should show, and how sharp
// it is, for the tests of the pictures the export writes.
namespace measures {

// The mean difference of the colour channels, 0-255.
inline double meanError(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// The mean square of the steps from one pixel to the next, across and
// down: an edge spread over n pixels by stretching has n times less of it.
inline double edgeEnergy(const QImage& picture) {
    const QImage g = picture.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y + 1 < g.height(); ++y) {
        const uchar* row = g.constScanLine(y);
        const uchar* below = g.constScanLine(y + 1);
        for (int x = 0; x + 1 < g.width(); ++x) {
            const double across = row[x + 1] - row[x], down = below[x] - row[x];
            sum += across * across + down * down;
        }
    }
    return sum / (2.0 * (g.width() - 1) * (g.height() - 1));
}

}  // namespace measures
