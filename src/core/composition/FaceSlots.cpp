#include "composition/FaceSlots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace {

// Below this alpha a pixel is see-through; above kOpaque its colour counts.
constexpr int kClear = 40;
constexpr int kOpaque = 200;
// Every channel at least this (unpremultiplied) is near-white.
constexpr int kNearWhite = 224;
// A region this close to the ellipse of its moments (intersection over
// union, what is drawn inside counted in) is roundish: a square is 0.83.
constexpr double kRoundness = 0.88;
// Within this part of the ellipse's radius, a head holding more than
// kContent of pixels that are not its own has something drawn in it.
constexpr double kCore = 0.8;
constexpr double kContent = 0.02;
// Its centre in this upper part of the figure.
constexpr double kUpper = 0.5;
// At least this part of the figure's box, and of the largest head.
constexpr double kMinShare = 0.003;
constexpr double kMinOfLargest = 0.2;
// A flat colour: neighbours this close per channel, and this close to
// where the region started.
constexpr int kStep = 10;
constexpr int kDrift = 30;
constexpr int kInk = 60;

enum : std::uint8_t { Solid = 0, Empty = 1 };

struct Region {
    std::int64_t n = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int label = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The buffers of one search, kept per thread: large allocations are slow
// on these machines, and finding runs once per picture.
struct Scratch {
    std::vector<std::uint8_t> kind;
    std::vector<std::int32_t> label;  // 0 unvisited, -1 outside, else region
    std::vector<std::int32_t> stack;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

struct Judged {
    FaceSlot slot;
    std::int64_t area = 0;
    bool roundish = false;
    bool content = false;
    bool upper = false;
};

struct Searcher {
    int w, h;
    const QImage& img;
    Scratch& s;
    QRect figure;

    Judged judge(const Region& r) const {
        Judged j;
        j.area = r.n;
        const double n = double(r.n);
        const double mx = r.sx / n, my = r.sy / n;
        const double m20 = r.sxx / n - mx * mx, m02 = r.syy / n - my * my, m11 = r.sxy / n - mx * my;
        const double mid = (m20 + m02) / 2, d = std::sqrt((m20 - m02) * (m20 - m02) / 4 + m11 * m11);
        const double a = 2 * std::sqrt(std::max(mid + d, 0.25)), b = 2 * std::sqrt(std::max(mid - d, 0.25));
        const double theta = 0.5 * std::atan2(2 * m11, m20 - m02);
        const double c = std::cos(theta), sn = std::sin(theta);
        const double cx = mx + 0.5, cy = my + 0.5;
        const int x0 = std::max(0, int(std::floor(cx - a - 1))), x1 = std::min(w - 1, int(std::ceil(cx + a + 1)));
        const int y0 = std::max(0, int(std::floor(cy - a - 1))), y1 = std::min(h - 1, int(std::ceil(cy + a + 1)));
        std::int64_t inside = 0, hit = 0, core = 0, foreign = 0;
        const double ia2 = 1 / (a * a), ib2 = 1 / (b * b), core2 = kCore * kCore;
        for (int y = y0; y <= y1; ++y) {
            const std::int32_t* row = s.label.data() + std::size_t(y) * w;
            const double dy = y + 0.5 - cy;
            for (int x = x0; x <= x1; ++x) {
                const double dx = x + 0.5 - cx;
                const double u = dx * c + dy * sn, v = -dx * sn + dy * c;
                const double r2 = u * u * ia2 + v * v * ib2;
                if (r2 > 1) continue;
                ++inside;
                const bool mine = row[x] == r.label;
                hit += mine;
                if (r2 <= core2) {
                    ++core;
                    foreign += !mine;
                }
            }
        }
        j.content = core > 0 && double(foreign) / double(core) > kContent;
        // What is drawn inside counts as the region's for its outline; the
        // ellipse's part beyond the picture's edge is none of the region's.
        const double ellipse = std::max(double(inside), std::numbers::pi * a * b);
        j.roundish = double(hit + foreign) / (n + ellipse - double(hit)) >= kRoundness;
        j.upper = cy <= figure.top() + kUpper * figure.height();
        // The head's outline belongs to it: the slot reaches to the middle
        // of the outline, as the head was drawn.
        const double edge = outlineWidth(r.label, cx, cy, c, sn, std::min(a, b));
        FaceSlot& slot = j.slot;
        slot.x = cx;
        slot.y = cy;
        if (a / b < 1.06) {
            slot.width = 4 * std::sqrt(std::max(m20, 0.0));
            slot.height = 4 * std::sqrt(std::max(m02, 0.0));
        } else {
            double deg = theta * 180 / std::numbers::pi;
            double major = 2 * a, minor = 2 * b;
            if (deg > 45) {
                deg -= 90;
                std::swap(major, minor);
            } else if (deg < -45) {
                deg += 90;
                std::swap(major, minor);
            }
            slot.angle = deg;
            slot.width = major;
            slot.height = minor;
        }
        slot.width += edge;
        slot.height += edge;
        return j;
    }

    // The thinnest run of solid pixels just outside the region, at most a
    // quarter of its smaller half-axis.
    double outlineWidth(int label, double cx, double cy, double c, double sn, double radius) const {
        const int cap = std::max(1, int(radius / 4));
        int thinnest = cap;
        // Along the axes and between them: something drawn against the
        // head (an ear, a hand, the neck) thickens the run on a side or two.
        const double h2 = std::sqrt(0.5);
        const double dirs[8][2] = {{c, sn},
                                   {-c, -sn},
                                   {-sn, c},
                                   {sn, -c},
                                   {h2 * (c - sn), h2 * (sn + c)},
                                   {h2 * (c + sn), h2 * (sn - c)},
                                   {h2 * (-c - sn), h2 * (-sn + c)},
                                   {h2 * (-c + sn), h2 * (-sn - c)}};
        for (const auto& d : dirs) {
            int t = 0;
            const auto at = [&](int step, bool& in) {
                const int x = int(std::floor(cx + d[0] * step)), y = int(std::floor(cy + d[1] * step));
                in = x >= 0 && y >= 0 && x < w && y < h;
                return in ? std::size_t(y) * w + x : 0;
            };
            bool in = true;
            while (true) {
                const std::size_t i = at(t, in);
                if (!in || s.label[i] != label) break;
                ++t;
            }
            if (!in) continue;
            int run = 0;
            while (run < cap) {
                const std::size_t i = at(t + run, in);
                if (!in || s.kind[i] != Solid) break;
                ++run;
            }
            thinnest = std::min(thinnest, run);
        }
        return thinnest;
    }

    bool bigEnough(const Region& r) const {
        return double(r.n) >= kMinShare * double(figure.width()) * figure.height() && r.x1 - r.x0 >= 8 &&
               r.y1 - r.y0 >= 8;
    }

    // The slots among `regions`, decided by the largest roundish one in the
    // upper part; `decided` tells whether such a region was there at all.
    std::vector<FaceSlot> decide(std::vector<Region>& regions, bool& decided) const {
        std::vector<Judged> judged;
        for (const Region& r : regions)
            if (bigEnough(r)) judged.push_back(judge(r));
        std::sort(judged.begin(), judged.end(), [](const Judged& x, const Judged& y) { return x.area > y.area; });
        std::vector<FaceSlot> found;
        decided = false;
        std::int64_t largest = 0;
        for (const Judged& j : judged) {
            if (!j.roundish || !j.upper) continue;
            if (!decided) {
                decided = true;
                if (j.content) return {};
                largest = j.area;
            }
            if (j.content || double(j.area) < kMinOfLargest * double(largest)) continue;
            found.push_back(j.slot);
        }
        return found;
    }

    // The region of `label` that `joins` grows from `start`; its moments
    // only when `measure` (the outside needs none).
    template <bool measure = true, typename Joins>
    Region grow(int start, int label, Joins&& joins) {
        Region r;
        r.label = label;
        r.x0 = r.x1 = start % w;
        r.y0 = r.y1 = start / w;
        s.stack.clear();
        s.stack.push_back(start % w);
        s.stack.push_back(start / w);
        s.label[std::size_t(start)] = label;
        while (!s.stack.empty()) {
            const int y = s.stack.back();
            s.stack.pop_back();
            const int x = s.stack.back();
            s.stack.pop_back();
            const int i = y * w + x;
            if constexpr (measure) {
                ++r.n;
                r.sx += x;
                r.sy += y;
                r.sxx += double(x) * x;
                r.syy += double(y) * y;
                r.sxy += double(x) * y;
                r.x0 = std::min(r.x0, x);
                r.x1 = std::max(r.x1, x);
                r.y0 = std::min(r.y0, y);
                r.y1 = std::max(r.y1, y);
            }
            const auto visit = [&](int j, int jx, int jy) {
                if (s.label[std::size_t(j)] == 0 && joins(i, j)) {
                    s.label[std::size_t(j)] = label;
                    s.stack.push_back(jx);
                    s.stack.push_back(jy);
                }
            };
            if (x > 0) visit(i - 1, x - 1, y);
            if (x + 1 < w) visit(i + 1, x + 1, y);
            if (y > 0) visit(i - w, x, y - 1);
            if (y + 1 < h) visit(i + w, x, y + 1);
        }
        return r;
    }

    std::vector<FaceSlot> find() {
        const std::size_t count = std::size_t(w) * h;
        s.kind.resize(count);
        s.label.assign(count, 0);
        for (int y = 0; y < h; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            std::uint8_t* k = s.kind.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const QRgb p = row[x];
                const int a = qAlpha(p);
                const int lim = kNearWhite * a;  // premultiplied channels against 224 * a / 255
                k[x] = a < kClear || (a >= kOpaque && qRed(p) * 255 >= lim && qGreen(p) * 255 >= lim &&
                                      qBlue(p) * 255 >= lim)
                           ? Empty
                           : Solid;
            }
        }
        // The outside: every empty pixel the border reaches.
        const auto empty = [&](int, int j) { return s.kind[std::size_t(j)] == Empty; };
        for (int x = 0; x < w; ++x)
            for (int y : {0, h - 1})
                if (const int i = y * w + x; s.label[std::size_t(i)] == 0 && s.kind[std::size_t(i)] == Empty)
                    grow<false>(i, -1, empty);
        for (int y = 0; y < h; ++y)
            for (int x : {0, w - 1})
                if (const int i = y * w + x; s.label[std::size_t(i)] == 0 && s.kind[std::size_t(i)] == Empty)
                    grow<false>(i, -1, empty);
        // The figure: what the outside does not reach.
        int fx0 = w, fy0 = h, fx1 = -1, fy1 = -1;
        for (int y = 0; y < h; ++y) {
            const std::int32_t* row = s.label.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                if (row[x] == -1) continue;
                fx0 = std::min(fx0, x);
                fx1 = std::max(fx1, x);
                fy0 = std::min(fy0, y);
                fy1 = std::max(fy1, y);
            }
        }
        if (fx1 < 0) return {};
        figure = QRect(QPoint(fx0, fy0), QPoint(fx1, fy1));

        std::vector<Region> regions;
        int next = 1;
        for (int y = fy0; y <= fy1; ++y)
            for (int x = fx0; x <= fx1; ++x)
                if (const int i = y * w + x; s.label[std::size_t(i)] == 0 && s.kind[std::size_t(i)] == Empty)
                    regions.push_back(grow(i, next++, empty));
        bool decided = false;
        std::vector<FaceSlot> found = decide(regions, decided);
        if (decided) return found;

        // No empty head: a head drawn in one flat colour.
        regions.clear();
        // Rows of 32-bit pixels lie end to end.
        const QRgb* bits = reinterpret_cast<const QRgb*>(img.constBits());
        const auto px = [bits](int i) { return bits[i]; };
        const auto near = [](QRgb p, QRgb q, int by) {
            return std::abs(qRed(p) - qRed(q)) <= by && std::abs(qGreen(p) - qGreen(q)) <= by &&
                   std::abs(qBlue(p) - qBlue(q)) <= by;
        };
        for (int y = fy0; y <= fy1; ++y) {
            for (int x = fx0; x <= fx1; ++x) {
                const int i = y * w + x;
                if (s.label[std::size_t(i)] != 0 || s.kind[std::size_t(i)] == Empty) continue;
                const QRgb seed = px(i);
                // Ink (outlines, black limbs and ears) is never a head.
                if (qAlpha(seed) < 250 || std::max({qRed(seed), qGreen(seed), qBlue(seed)}) < kInk) continue;
                const auto flat = [&](int from, int to) {
                    const QRgb q = px(to);
                    return s.kind[std::size_t(to)] == Solid && qAlpha(q) >= 250 && near(px(from), q, kStep) &&
                           near(seed, q, kDrift);
                };
                regions.push_back(grow(i, next++, flat));
            }
        }
        return decide(regions, decided);
    }
};

double distance(const FaceSlot& a, const FaceSlot& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

const FaceSlot& SlotTrack::at(int frame) const {
    return frames[std::size_t(std::clamp(frame, 0, int(frames.size()) - 1))];
}

bool SlotTrack::moves() const {
    return std::any_of(frames.begin(), frames.end(), [&](const FaceSlot& f) { return !(f == frames.front()); });
}

std::vector<FaceSlot> findFaceSlots(const QImage& body) {
    if (body.isNull()) return {};
    const QImage img = body.format() == QImage::Format_ARGB32_Premultiplied
                           ? body
                           : body.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Searcher searcher{img.width(), img.height(), img, scratch(), {}};
    return searcher.find();
}

std::vector<SlotTrack> findSlotTracks(const std::vector<QImage>& frames) {
    // Each track as the slots found, frame by frame (absent where none was
    // linked to it).
    struct Growing {
        std::vector<std::optional<FaceSlot>> frames;
        FaceSlot last;
        double firstArea = 0;
        int firstFrame = 0;
    };
    std::vector<Growing> tracks;
    const int count = int(frames.size());
    for (int f = 0; f < count; ++f) {
        std::vector<FaceSlot> found = findFaceSlots(frames[std::size_t(f)]);
        std::vector<bool> taken(found.size(), false);
        // Nearest pairs first, each within half the head's size and of a
        // like size.
        struct Pair {
            double d;
            size_t track, slot;
        };
        std::vector<Pair> pairs;
        for (size_t t = 0; t < tracks.size(); ++t) {
            const FaceSlot& last = tracks[t].last;
            for (size_t k = 0; k < found.size(); ++k) {
                const double d = distance(last, found[k]);
                const double ratio = (found[k].width * found[k].height) / std::max(1.0, last.width * last.height);
                if (d <= 0.5 * std::max(last.width, last.height) && ratio > 0.5 && ratio < 2) pairs.push_back({d, t, k});
            }
        }
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
        std::vector<bool> linked(tracks.size(), false);
        for (const Pair& p : pairs) {
            if (linked[p.track] || taken[p.slot]) continue;
            linked[p.track] = taken[p.slot] = true;
            FaceSlot slot = found[p.slot];
            // A turned head's angle goes on from where it was (an ellipse
            // read a quarter turn apart is the same ellipse).
            const double prev = tracks[p.track].last.angle;
            while (slot.angle - prev > 45) {
                slot.angle -= 90;
                std::swap(slot.width, slot.height);
            }
            while (slot.angle - prev < -45) {
                slot.angle += 90;
                std::swap(slot.width, slot.height);
            }
            tracks[p.track].frames[std::size_t(f)] = slot;
            tracks[p.track].last = slot;
        }
        for (size_t k = 0; k < found.size(); ++k) {
            if (taken[k]) continue;
            Growing g;
            g.frames.resize(std::size_t(count));
            g.frames[std::size_t(f)] = found[k];
            g.last = found[k];
            g.firstArea = found[k].width * found[k].height;
            g.firstFrame = f;
            tracks.push_back(std::move(g));
        }
    }
    std::sort(tracks.begin(), tracks.end(), [](const Growing& a, const Growing& b) {
        return a.firstFrame != b.firstFrame ? a.firstFrame < b.firstFrame : a.firstArea > b.firstArea;
    });
    std::vector<SlotTrack> out;
    for (const Growing& g : tracks) {
        SlotTrack t;
        t.frames.resize(std::size_t(count));
        for (int f = 0; f < count; ++f) {
            // The nearest frame that found it, the earlier on a tie.
            for (int d = 0; d < count; ++d) {
                if (f - d >= 0 && g.frames[std::size_t(f - d)]) {
                    t.frames[std::size_t(f)] = *g.frames[std::size_t(f - d)];
                    break;
                }
                if (f + d < count && g.frames[std::size_t(f + d)]) {
                    t.frames[std::size_t(f)] = *g.frames[std::size_t(f + d)];
                    break;
                }
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}
