#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRect>

#include <vector>

// A wide outline drawn from the distance to the letters, not by stroking
// each of them: its cost grows with the pixels it covers, not with the
// number of glyphs times its width. Each pixel's coverage is the part of it
// lying within the width of the letters' filled shapes, as stroking their
// edges that far out (with round joins) and filling them gives.
namespace wideoutline {

// The coverage (Format_Alpha8, `area`'s size) over `area` of everything
// within `width` device pixels of the filled `shapes` (device pixels; each
// filled by its own rule, the shapes joined). Null when `givenUp` says so
// before it is done. Meant for widths of a few pixels and more: a pixel's
// coverage is taken from the nearest edge point as if the edge were straight
// across it, which the edge of a wide outline, curving no tighter than its
// width, nearly is.
QImage coverageWithin(const std::vector<QPainterPath>& shapes, qreal width, const QRect& area, bool (*givenUp)());

// The part of a pixel (its centre at the origin) on the inner side of a
// straight edge `s` pixels beyond its centre whose normal is (nx, ny).
double halfPlaneCoverage(double s, double nx, double ny);

}  // namespace wideoutline
