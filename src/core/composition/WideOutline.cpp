#include "composition/WideOutline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace wideoutline {

namespace {

struct Segment {
    float x0, y0, x1, y1;
};

// Curves flattened this close to their true shape, in device pixels.
constexpr double kFlatness = 0.02;
// Edges are cut into pieces at most this long, so that each lies in few
// cells of the search grid.
constexpr double kPiece = 4;
// The search grid's cells, in pixels.
constexpr int kCell = 8;
// How far a pixel's distance to the nearest marked pixel's centre may be
// from its distance to the shapes: a marked pixel holds a point of them
// within half its diagonal of its centre, every point of their edges lies
// within a quarter pixel of a sampled one, and a little to spare.
constexpr double kSlack = 1.25;
// Half a pixel's diagonal: no straight edge further from a pixel's centre
// crosses it.
constexpr double kHalfDiagonal = 0.70711;
// How far a pixel's corners' distances may be from those of a straight edge
// for its coverage to be taken as the straight edge's: an edge curving no
// tighter than a wide outline's width strays less.
constexpr double kStraight = 0.05;
// Samples a side of a pixel an edge crosses otherwise.
constexpr int kSamples = 8;

// The edges of `shapes` moved by `-origin`, flattened and cut into pieces.
std::vector<Segment> edgesOf(const std::vector<QPainterPath>& shapes, QPointF origin, const QRectF& reach) {
    std::vector<Segment> out;
    QPointF last, first;
    bool open = false;
    const auto line = [&](QPointF a, QPointF b) {
        const QRectF span = QRectF(a, b).normalized();
        if (span.right() < reach.left() || span.left() > reach.right() || span.bottom() < reach.top() ||
            span.top() > reach.bottom())
            return;
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        const int pieces = std::max(1, static_cast<int>(std::ceil(length / kPiece)));
        QPointF from = a;
        for (int i = 1; i <= pieces; ++i) {
            const QPointF to = i == pieces ? b : a + (b - a) * (double(i) / pieces);
            out.push_back({float(from.x()), float(from.y()), float(to.x()), float(to.y())});
            from = to;
        }
    };
    for (const QPainterPath& shape : shapes) {
        for (int i = 0; i < shape.elementCount(); ++i) {
            const QPainterPath::Element e = shape.elementAt(i);
            const QPointF p = QPointF(e.x, e.y) - origin;
            if (e.type == QPainterPath::MoveToElement) {
                if (open && last != first) line(last, first);
                first = last = p;
                open = true;
            } else if (e.type == QPainterPath::LineToElement) {
                line(last, p);
                last = p;
            } else if (e.type == QPainterPath::CurveToElement && i + 2 < shape.elementCount()) {
                const QPointF c1 = p;
                const QPointF c2 = QPointF(shape.elementAt(i + 1).x, shape.elementAt(i + 1).y) - origin;
                const QPointF to = QPointF(shape.elementAt(i + 2).x, shape.elementAt(i + 2).y) - origin;
                i += 2;
                // Enough straight pieces that none strays further than the
                // flatness from the curve.
                const QPointF d1 = last - 2 * c1 + c2, d2 = c1 - 2 * c2 + to;
                const double bend = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / kFlatness))), 1, 1024);
                QPointF from = last;
                for (int k = 1; k <= n; ++k) {
                    const double t = double(k) / n, u = 1 - t;
                    const QPointF at = k == n ? to : u * u * u * last + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * to;
                    line(from, at);
                    from = at;
                }
                last = to;
            }
        }
        if (open && last != first) line(last, first);
        open = false;
    }
    return out;
}

// The squared distance from `p` to `s`, and the nearest point of it.
double squaredDistance(double px, double py, const Segment& s, double* qx, double* qy) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    *qx = s.x0 + t * dx;
    *qy = s.y0 + t * dy;
    return (px - *qx) * (px - *qx) + (py - *qy) * (py - *qy);
}

}  // namespace

double halfPlaneCoverage(double s, double nx, double ny) {
    // Along the normal, the pixel's area spreads as two uniform spans of
    // |nx| and |ny| added: a trapezoid, whose integral this is.
    double a = std::abs(nx), b = std::abs(ny);
    if (a < b) std::swap(a, b);
    const double half = (a + b) / 2;
    if (s <= -half) return 0;
    if (s >= half) return 1;
    if (b < 1e-9) return std::clamp(s / a + 0.5, 0.0, 1.0);
    const double inner = (a - b) / 2;
    if (s <= -inner) return (s + half) * (s + half) / (2 * a * b);
    if (s >= inner) return 1 - (half - s) * (half - s) / (2 * a * b);
    return (s + a / 2) / a;
}

QImage coverageWithin(const std::vector<QPainterPath>& shapes, qreal width, const QRect& area, bool (*givenUp)()) {
    QImage out(area.size(), QImage::Format_Alpha8);
    if (out.isNull()) return out;
    out.fill(0);
    const int margin = static_cast<int>(std::ceil(width + kSlack + kHalfDiagonal)) + 1;
    const QRect grid = area.adjusted(-margin, -margin, margin, margin);
    const int gw = grid.width(), gh = grid.height();
    const QPointF origin = grid.topLeft();

    const std::vector<Segment> edges = edgesOf(shapes, origin, QRectF(0, 0, gw, gh).adjusted(-kPiece, -kPiece, kPiece, kPiece));

    // The edges by the cells of the search grid they reach into.
    const int cw = (gw + kCell - 1) / kCell, ch = (gh + kCell - 1) / kCell;
    std::vector<std::uint32_t> cellStart(static_cast<size_t>(cw) * ch + 1, 0);
    const auto cellsOf = [&](const Segment& s, auto&& visit) {
        const int x0 = std::clamp(static_cast<int>(std::floor(std::min(s.x0, s.x1) / kCell)), 0, cw - 1);
        const int x1 = std::clamp(static_cast<int>(std::floor(std::max(s.x0, s.x1) / kCell)), 0, cw - 1);
        const int y0 = std::clamp(static_cast<int>(std::floor(std::min(s.y0, s.y1) / kCell)), 0, ch - 1);
        const int y1 = std::clamp(static_cast<int>(std::floor(std::max(s.y0, s.y1) / kCell)), 0, ch - 1);
        for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx) visit(static_cast<size_t>(cy) * cw + cx);
    };
    for (const Segment& s : edges) cellsOf(s, [&](size_t c) { ++cellStart[c + 1]; });
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    std::vector<std::uint32_t> cellEdges(cellStart.back());
    {
        std::vector<std::uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
        for (std::uint32_t i = 0; i < edges.size(); ++i) cellsOf(edges[i], [&](size_t c) { cellEdges[fill[c]++] = i; });
    }
    if (givenUp && givenUp()) return {};

    const double full = width - kSlack - kHalfDiagonal, none = width + kSlack + kHalfDiagonal;
    struct Near {
        std::uint32_t edge;
        double d2;
    };
    std::vector<Near> nearby;
    std::vector<int> hull(static_cast<size_t>(gw));
    std::vector<double> bound(static_cast<size_t>(gw) + 1);
    // The area is done in strips of rows, so that what a huge picture's
    // outline takes meanwhile stays near 16 MB a strip and its margins.
    const int aw = area.width(), ah = area.height();
    constexpr std::uint16_t kFar = std::numeric_limits<std::uint16_t>::max();
    // A strip and its margins stay shorter than the farthest 16 bits count.
    const int stripRows = std::clamp((8 << 20) / std::max(1, gw), 64, std::max(64, std::min(ah, kFar - 1 - 2 * margin)));
    std::vector<std::uint16_t> vertical;
    QImage marked;
    for (int s0 = 0; s0 < ah; s0 += stripRows) {
        const int s1 = std::min(ah, s0 + stripRows);
        // Marked: the pixels the filled shapes touch, and those their edges
        // pass through (a hairline may cover too little of a pixel to show),
        // over the strip's rows and the margins above and below them.
        const int mh = s1 - s0 + 2 * margin;
        if (marked.height() != mh) marked = QImage(gw, mh, QImage::Format_Alpha8);
        if (marked.isNull()) return {};
        marked.fill(0);
        {
            QPainter p(&marked);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(-origin - QPointF(0, s0));
            const QRectF reach = QRectF(grid.x(), grid.y() + s0, gw, mh).adjusted(-1, -1, 1, 1);
            for (const QPainterPath& shape : shapes) {
                if (givenUp && givenUp()) return {};
                if (shape.controlPointRect().intersects(reach)) p.fillPath(shape, Qt::black);
            }
        }
        const auto mark = [&](double x, double y) {
            const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y)) - s0;
            if (ix >= 0 && iy >= 0 && ix < gw && iy < mh) marked.scanLine(iy)[ix] = 255;
        };
        for (const Segment& e : edges) {
            if (std::max(e.y0, e.y1) < s0 - 1 || std::min(e.y0, e.y1) > s0 + mh + 1) continue;
            const int steps = std::max(1, static_cast<int>(std::ceil(std::hypot(e.x1 - e.x0, e.y1 - e.y0) / 0.5)));
            for (int i = 0; i <= steps; ++i) {
                const double t = double(i) / steps;
                mark(e.x0 + t * (e.x1 - e.x0), e.y0 + t * (e.y1 - e.y0));
            }
        }
        // Each column's distance to its nearest marked pixel, for the strip's
        // rows; then along each row the nearest marked pixel of any column
        // (the lower envelope of parabolas, exact in squared whole pixels).
        const int sh = s1 - s0;
        vertical.assign(static_cast<size_t>(gw) * sh, kFar);
        {
            std::vector<std::uint16_t> run(static_cast<size_t>(gw), kFar);
            const auto step = [&](int y) {
                const uchar* row = marked.constScanLine(y);
                for (int x = 0; x < gw; ++x) run[x] = row[x] ? 0 : (run[x] == kFar ? kFar : std::uint16_t(run[x] + 1));
            };
            for (int y = 0; y < margin + sh; ++y) {
                step(y);
                if (y >= margin) std::copy(run.begin(), run.end(), vertical.begin() + size_t(y - margin) * gw);
            }
            std::fill(run.begin(), run.end(), kFar);
            for (int y = mh - 1; y >= margin; --y) {
                step(y);
                if (y < margin + sh) {
                    std::uint16_t* v = vertical.data() + size_t(y - margin) * gw;
                    for (int x = 0; x < gw; ++x) v[x] = std::min(v[x], run[x]);
                }
            }
        }
        for (int ay = s0; ay < s1; ++ay) {
            if (givenUp && givenUp()) return {};
            const std::uint16_t* f = vertical.data() + size_t(ay - s0) * gw;
            uchar* to = out.scanLine(ay);
            int k = -1;
            const auto meet = [&](int q, int r) {
                return ((double(f[q]) * f[q] + double(q) * q) - (double(f[r]) * f[r] + double(r) * r)) / (2.0 * (q - r));
            };
            for (int q = 0; q < gw; ++q) {
                if (f[q] >= kFar) continue;
                if (k < 0) {
                    hull[0] = q;
                    bound[0] = -std::numeric_limits<double>::infinity();
                    k = 0;
                    continue;
                }
                double s = meet(q, hull[k]);
                while (k > 0 && s <= bound[k]) s = meet(q, hull[--k]);
                hull[++k] = q;
                bound[k] = s;
            }
            if (k < 0) continue;
            bound[k + 1] = std::numeric_limits<double>::infinity();
            int h = 0;
            const double py = margin + ay + 0.5;
            for (int ax = 0; ax < aw; ++ax) {
                const int x = margin + ax;
                while (bound[h + 1] < x) ++h;
                const double dx = x - hull[h];
                const double near = std::sqrt(dx * dx + double(f[hull[h]]) * f[hull[h]]);
                if (near <= full) {
                    to[ax] = 255;
                    continue;
                }
                if (near >= none) continue;
                // Near the outline's end: the exact distance to the edges, from
                // the cells that may hold the nearest of them to any point of
                // the pixel (none is further than its half diagonal from its
                // centre).
                const double px = x + 0.5;
                const double reach = near + kSlack + 2 * kHalfDiagonal, inner = std::max(0.0, near - kSlack);
                const double reach2 = reach * reach;
                double best = std::numeric_limits<double>::infinity(), bx = 0, by = 0;
                nearby.clear();
                const int cy0 = std::max(0, static_cast<int>(std::floor((py - reach) / kCell)));
                const int cy1 = std::min(ch - 1, static_cast<int>(std::floor((py + reach) / kCell)));
                for (int cy = cy0; cy <= cy1; ++cy) {
                    const double top = cy * kCell, bottom = top + kCell;
                    const double dyNear = py < top ? top - py : (py > bottom ? py - bottom : 0);
                    const double dyFar = std::max(std::abs(py - top), std::abs(py - bottom));
                    const double outer2 = reach2 - dyNear * dyNear;
                    if (outer2 < 0) continue;
                    const double outerX = std::sqrt(outer2);
                    const int cx0 = std::max(0, static_cast<int>(std::floor((px - outerX) / kCell)));
                    const int cx1 = std::min(cw - 1, static_cast<int>(std::floor((px + outerX) / kCell)));
                    // Cells wholly nearer than the nearest edge can hold none of it.
                    const double inner2 = inner * inner - dyFar * dyFar;
                    int skip0 = cx1 + 1, skip1 = cx1;
                    if (inner2 > 0) {
                        const double innerX = std::sqrt(inner2);
                        skip0 = static_cast<int>(std::ceil((px - innerX) / kCell));
                        skip1 = static_cast<int>(std::floor((px + innerX) / kCell)) - 1;
                    }
                    for (int cx = cx0; cx <= cx1; ++cx) {
                        if (cx >= skip0 && cx <= skip1) {
                            cx = skip1;
                            continue;
                        }
                        const size_t c = static_cast<size_t>(cy) * cw + cx;
                        for (std::uint32_t e = cellStart[c]; e < cellStart[c + 1]; ++e) {
                            double qx, qy;
                            const double d2 = squaredDistance(px, py, edges[cellEdges[e]], &qx, &qy);
                            if (d2 > reach2) continue;
                            nearby.push_back({cellEdges[e], d2});
                            if (d2 < best) best = d2, bx = qx, by = qy;
                        }
                    }
                }
                double coverage;
                if (!std::isfinite(best)) {
                    coverage = std::clamp(width + 0.5 - near, 0.0, 1.0);
                } else {
                    const double d = std::sqrt(best);
                    // The edges that may be nearest to some point of the pixel.
                    const double keep = (d + 2 * kHalfDiagonal) * (d + 2 * kHalfDiagonal);
                    nearby.erase(std::remove_if(nearby.begin(), nearby.end(), [&](const Near& n) { return n.d2 > keep; }),
                                 nearby.end());
                    const auto distance = [&](double x0, double y0) {
                        double least = std::numeric_limits<double>::infinity(), qx, qy;
                        for (const Near& n : nearby) least = std::min(least, squaredDistance(x0, y0, edges[n.edge], &qx, &qy));
                        return std::sqrt(least);
                    };
                    const double nx = (px - bx) / d, ny = (py - by) / d;
                    // Where the distance grows across the pixel as from a
                    // straight edge, the part within is the straight edge's;
                    // where two edges' ends meet inside it (or one bends
                    // sharply), it is counted from samples.
                    bool straight = true;
                    for (const double cx : {-0.5, 0.5})
                        for (const double cy : {-0.5, 0.5})
                            straight = straight && std::abs(distance(px + cx, py + cy) - (d + nx * cx + ny * cy)) <= kStraight;
                    if (straight) {
                        coverage = halfPlaneCoverage(width - d, nx, ny);
                    } else {
                        int within = 0;
                        for (int sy = 0; sy < kSamples; ++sy)
                            for (int sx = 0; sx < kSamples; ++sx)
                                within += distance(x + (sx + 0.5) / kSamples, margin + ay + (sy + 0.5) / kSamples) <= width;
                        coverage = double(within) / (kSamples * kSamples);
                    }
                }
                to[ax] = static_cast<uchar>(std::lround(coverage * 255));
            }
        }
    }
    return out;
}

}  // namespace wideoutline
