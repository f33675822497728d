#include "faces/FaceLook.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::array<std::uint8_t, 256> toneTable(const FaceLook& look) {
    std::array<std::uint8_t, 256> table{};
    const double gamma = std::clamp(look.gamma, FaceLook::kMinGamma, FaceLook::kMaxGamma);
    // -100 flattens everything to mid grey; +100 steepens the middle fourfold.
    const double c = std::clamp(look.contrast, -100, 100) / 100.0;
    const double contrast = c >= 0 ? 1.0 + 3.0 * c : 1.0 + c;
    const double brightness = std::clamp(look.brightness, -100, 100) / 100.0;
    for (int v = 0; v < 256; ++v) {
        double x = std::pow(v / 255.0, 1.0 / gamma);
        x = (x - 0.5) * contrast + 0.5 + brightness;
        table[static_cast<size_t>(v)] = static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
    }
    return table;
}

int otsuThreshold(const std::array<std::uint32_t, 256>& histogram) {
    double total = 0, sum = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[static_cast<size_t>(v)];
        sum += double(v) * histogram[static_cast<size_t>(v)];
    }
    if (total == 0) return 128;
    double below = 0, belowSum = 0, best = -1;
    int threshold = 128;
    // Splitting at t puts greys < t below.
    for (int t = 1; t < 256; ++t) {
        below += histogram[static_cast<size_t>(t - 1)];
        belowSum += double(t - 1) * histogram[static_cast<size_t>(t - 1)];
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double meanBelow = belowSum / below;
        const double meanAbove = (sum - belowSum) / above;
        const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

namespace {

// A premultiplied pixel back to straight colour; transparent pixels keep 0.
inline void unpremultiply(QRgb p, unsigned& r, unsigned& g, unsigned& b) {
    const unsigned a = qAlpha(p);
    if (a == 255 || a == 0) {
        r = qRed(p), g = qGreen(p), b = qBlue(p);
        return;
    }
    r = std::min(255u, (qRed(p) * 255 + a / 2) / a);
    g = std::min(255u, (qGreen(p) * 255 + a / 2) / a);
    b = std::min(255u, (qBlue(p) * 255 + a / 2) / a);
}

}  // namespace

namespace {

// The region's toned greys, a byte a pixel, and which pixels show (at
// least half opaque in the photo and the mask).
struct Greys {
    int width = 0, height = 0;
    std::vector<std::uint8_t> grey;
    std::vector<std::uint8_t> shown;
};

Greys tonedGreys(const QImage& region, const QImage& mask, const std::array<std::uint8_t, 256>& tone) {
    Greys g;
    g.width = region.width();
    g.height = region.height();
    g.grey.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    g.shown.assign(g.grey.size(), 0);
    for (int y = 0; y < g.height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(region.constScanLine(y));
        const uchar* m = mask.constScanLine(y);
        for (int x = 0; x < g.width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x);
            if (qAlpha(src[x]) == 0) continue;
            unsigned r, gr, b;
            unpremultiply(src[x], r, gr, b);
            g.grey[i] = tone[static_cast<size_t>(greyOf(r, gr, b))];
            g.shown[i] = m[x] >= 128 && qAlpha(src[x]) >= 128;
        }
    }
    return g;
}

QRectF innerOrMiddle(const QRectF& inner, int width, int height) {
    if (!inner.isEmpty()) return inner;
    return QRectF(width / 4.0, height / 4.0, width / 2.0, height / 2.0);
}

// Whether pixel (x, y) lies in the ellipse that fills `e`.
bool inEllipse(const QRectF& e, int x, int y) {
    const double dx = (x + 0.5 - e.center().x()) / (e.width() / 2);
    const double dy = (y + 0.5 - e.center().y()) / (e.height() / 2);
    return dx * dx + dy * dy <= 1;
}

// The histogram of `values` over the shown pixels of the inner face.
std::array<std::uint32_t, 256> innerHistogram(const Greys& g, const std::vector<std::uint8_t>& values, const QRectF& inner) {
    std::array<std::uint32_t, 256> h{};
    const int x0 = std::max(0, int(inner.left())), x1 = std::min(g.width - 1, int(std::ceil(inner.right())));
    const int y0 = std::max(0, int(inner.top())), y1 = std::min(g.height - 1, int(std::ceil(inner.bottom())));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x);
            if (g.shown[i] && inEllipse(inner, x, y)) ++h[values[i]];
        }
    return h;
}

// The smallest value with at least `share` of the histogram below or at it.
int percentile(const std::array<std::uint32_t, 256>& h, double share) {
    double total = 0;
    for (std::uint32_t n : h) total += n;
    double below = 0;
    for (int v = 0; v < 256; ++v) {
        below += h[static_cast<size_t>(v)];
        if (below >= share * total) return v;
    }
    return 255;
}

// Each grey against its neighbourhood (a square of side 2 * radius + 1,
// of the pixels that show): how far it lies from their mean in their
// spread, about 128. Eyes, brows, nostrils and the mouth are darker than
// the skin around them in any light; a flat area stays at 128.
std::vector<std::uint8_t> locallyStretched(const Greys& g, int radius) {
    const int w = g.width, h = g.height;
    const size_t stride = static_cast<size_t>(w) + 1;
    // Summed-area tables of count, sum and sum of squares, kept between
    // calls: the preview repaints on every step of a dragged slider, and a
    // big buffer allocated afresh costs page faults each time.
    thread_local std::vector<std::uint32_t> count, sum;
    thread_local std::vector<std::uint64_t> squares;
    const size_t cells = stride * (static_cast<size_t>(h) + 1);
    count.assign(cells, 0);
    sum.assign(cells, 0);
    squares.assign(cells, 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t c = 0, s = 0;
        std::uint64_t q = 0;
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const size_t at = (static_cast<size_t>(y) + 1) * stride + 1;
        for (int x = 0; x < w; ++x) {
            const size_t i = row + static_cast<size_t>(x);
            if (g.shown[i]) {
                const std::uint32_t v = g.grey[i];
                c += 1;
                s += v;
                q += v * v;
            }
            const size_t k = at + static_cast<size_t>(x);
            count[k] = count[k - stride] + c;
            sum[k] = sum[k - stride] + s;
            squares[k] = squares[k - stride] + q;
        }
    }
    // A spread below this is noise on flat skin, not a feature.
    constexpr double kLeastSpread = 20;
    constexpr double kSpreadToGreys = 48;
    std::vector<std::uint8_t> out(g.grey.size(), 128);
    for (int y = 0; y < h; ++y) {
        const size_t top = static_cast<size_t>(std::max(0, y - radius)) * stride;
        const size_t bottom = static_cast<size_t>(std::min(h, y + radius + 1)) * stride;
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            const size_t i = row + static_cast<size_t>(x);
            if (!g.shown[i]) {
                out[i] = g.grey[i];
                continue;
            }
            const size_t left = static_cast<size_t>(std::max(0, x - radius));
            const size_t right = static_cast<size_t>(std::min(w, x + radius + 1));
            const double n = double(count[bottom + right] - count[bottom + left] - count[top + right] + count[top + left]);
            const double total = double(sum[bottom + right] - sum[bottom + left] - sum[top + right] + sum[top + left]);
            const double sq =
                double(squares[bottom + right] - squares[bottom + left] - squares[top + right] + squares[top + left]);
            const double mean = total / n;
            const double variance = std::max(0.0, sq / n - mean * mean);
            const double spread = std::max(std::sqrt(variance), kLeastSpread);
            const double v = 128 + kSpreadToGreys * (g.grey[i] - mean) / spread;
            out[i] = static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
        }
    }
    return out;
}

// About the size of an eye with its lid: the features stand out against
// the skin around them.
int neighbourhoodRadius(const QRectF& inner) { return std::max(3, int(std::lround(inner.width() / 6))); }

// Otsu's threshold over the inner face, moved so that between kMinInkShare
// and kMaxInkShare of it turns black.
int innerThreshold(const std::array<std::uint32_t, 256>& h) {
    const int otsu = otsuThreshold(h);
    // Black is below the threshold: the share below t is the percentile at t - 1.
    const int least = percentile(h, kMinInkShare) + 1, most = percentile(h, kMaxInkShare) + 1;
    return std::clamp(otsu, std::min(least, most), most);
}

}  // namespace

int automaticThreshold(const QImage& region, const QImage& mask, const FaceLook& look, const QRectF& innerFace) {
    const Greys g = tonedGreys(region, mask, toneTable(look));
    const QRectF inner = innerOrMiddle(innerFace, g.width, g.height);
    const auto stretched = locallyStretched(g, neighbourhoodRadius(inner));
    return innerThreshold(innerHistogram(g, stretched, inner));
}

void paintFace(const QImage& region, const QImage& mask, const FaceLook& look, QImage& out, int* usedThreshold,
               const QRectF& innerFace) {
    const int w = region.width(), h = region.height();
    if (out.size() != region.size() || out.format() != QImage::Format_ARGB32 || !out.isDetached())
        out = QImage(w, h, QImage::Format_ARGB32);
    const auto tone = toneTable(look);
    const QRectF inner = innerOrMiddle(innerFace, w, h);
    // Per style, the grey of each pixel to the grey shown.
    std::array<std::uint8_t, 256> shade{};
    for (int v = 0; v < 256; ++v) shade[static_cast<size_t>(v)] = static_cast<std::uint8_t>(v);
    std::vector<std::uint8_t> greys;  // per pixel, for the styles that look at the inner face
    int threshold = 0;
    if (look.style == FaceStyle::Levels || look.style == FaceStyle::Ink) {
        Greys g = tonedGreys(region, mask, tone);
        if (look.style == FaceStyle::Levels) {
            // The inner face's greys (but their darkest and lightest few)
            // stretched over the whole range, then stepped.
            const auto hist = innerHistogram(g, g.grey, inner);
            const int low = percentile(hist, 0.02), high = percentile(hist, 0.98);
            const int levels = std::clamp(look.levels, FaceLook::kMinLevels, FaceLook::kMaxLevels);
            for (int v = 0; v < 256; ++v) {
                const int stretched =
                    high - low >= 16 ? std::clamp((v - low) * 255 / (high - low), 0, 255) : v;
                shade[static_cast<size_t>(v)] =
                    static_cast<std::uint8_t>((stretched * (levels - 1) + 127) / 255 * 255 / (levels - 1));
            }
            greys = std::move(g.grey);
        } else {
            greys = locallyStretched(g, neighbourhoodRadius(inner));
            threshold = std::clamp(look.threshold ? *look.threshold : innerThreshold(innerHistogram(g, greys, inner)), 0, 255);
            for (int v = 0; v < 256; ++v) shade[static_cast<size_t>(v)] = v < threshold ? 0 : 255;
        }
    }
    if (usedThreshold) *usedThreshold = threshold;
    const bool colour = look.style == FaceStyle::Colour;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(region.constScanLine(y));
        const uchar* m = mask.constScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = src[x];
            const unsigned alpha = (qAlpha(p) * m[x] + 127) / 255;
            if (alpha == 0) {
                dst[x] = 0;
                continue;
            }
            unsigned r, g, b;
            unpremultiply(p, r, g, b);
            if (colour) {
                dst[x] = qRgba(tone[r], tone[g], tone[b], static_cast<int>(alpha));
                continue;
            }
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            const int v = greys.empty() ? tone[static_cast<size_t>(greyOf(r, g, b))] : greys[i];
            const int s = shade[static_cast<size_t>(v)];
            dst[x] = qRgba(s, s, s, static_cast<int>(alpha));
        }
    }
}
