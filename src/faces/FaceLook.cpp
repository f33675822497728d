/*
 * Turns a cut photo region and its mask into the finished face picture. A pixel goes back to
 * straight colour and through one tone table; outside the colour style it is then weighed to a
 * grey and looked up in a shade table that holds the style. The ink style without a set threshold
 * first builds a histogram of the same toned greys, so its threshold follows the tone settings.
 * Region and mask must have the same size.
 */
#include "faces/FaceLook.h"

#include <algorithm>
#include <cmath>

std::array<std::uint8_t, 256> toneTable(const FaceLook& look) {
    std::array<std::uint8_t, 256> table{};
    const double gamma = std::clamp(look.gamma, FaceLook::kMinGamma, FaceLook::kMaxGamma);
    // -100 flattens everything to mid grey; +100 steepens the middle fourfold.
    const double c = std::clamp(look.contrast, -100, 100) / 100.0;
    // Contrast 50 gives a factor of 2.5 and -50 gives 0.5, both about mid grey, so 0.5 itself
    // stays put.
    const double contrast = c >= 0 ? 1.0 + 3.0 * c : 1.0 + c;
    const double brightness = std::clamp(look.brightness, -100, 100) / 100.0;
    for (int v = 0; v < 256; ++v) {
        // Gamma comes before contrast and brightness. With gamma 2 alone, 64 becomes 128.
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
        // One side is empty, so its mean would divide by zero. A single grey ends here at each t
        // and leaves the 128.
        if (below == 0 || above == 0) continue;
        const double meanBelow = belowSum / below;
        const double meanAbove = (sum - belowSum) / above;
        const double between = below * above * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        // Strictly greater, so the lowest of equal splits wins: with only greys 50 and 200, each t
        // from 51 to 200 scores the same and 51 is kept.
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
    // Alpha 128 with a stored red of 64 gives (16320 + 64) / 128 = 128. The cap keeps the result a
    // valid table index.
    r = std::min(255u, (qRed(p) * 255 + a / 2) / a);
    g = std::min(255u, (qGreen(p) * 255 + a / 2) / a);
    b = std::min(255u, (qBlue(p) * 255 + a / 2) / a);
}

}  // namespace

int automaticThreshold(const QImage& region, const QImage& mask, const FaceLook& look) {
    const auto tone = toneTable(look);
    std::array<std::uint32_t, 256> histogram{};
    for (int y = 0; y < region.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(region.constScanLine(y));
        const uchar* m = mask.constScanLine(y);
        for (int x = 0; x < region.width(); ++x) {
            // The photo's own alpha counts too: pixels beyond its edge would otherwise enter as
            // black and pull the threshold.
            if (m[x] < 128 || qAlpha(src[x]) < 128) continue;
            unsigned r, g, b;
            unpremultiply(src[x], r, g, b);
            ++histogram[tone[static_cast<size_t>(greyOf(r, g, b))]];
        }
    }
    return otsuThreshold(histogram);
}

void paintFace(const QImage& region, const QImage& mask, const FaceLook& look, QImage& out, int* usedThreshold) {
    const int w = region.width(), h = region.height();
    // scanLine would deep-copy a buffer still shared with another image only for it to be
    // overwritten, so a new one is made instead.
    if (out.size() != region.size() || out.format() != QImage::Format_ARGB32 || !out.isDetached())
        out = QImage(w, h, QImage::Format_ARGB32);
    const auto tone = toneTable(look);
    // Per style, the toned grey to the grey shown.
    std::array<std::uint8_t, 256> shade{};
    int threshold = 0;
    if (look.style == FaceStyle::Ink)
        threshold = std::clamp(look.threshold ? *look.threshold : automaticThreshold(region, mask, look), 0, 255);
    // Stays 0 for the styles other than ink.
    if (usedThreshold) *usedThreshold = threshold;
    const int levels = std::clamp(look.levels, FaceLook::kMinLevels, FaceLook::kMaxLevels);
    for (int v = 0; v < 256; ++v) {
        int s = v;
        // Rounds to the nearest step, then spreads the steps over 0 to 255: with 4 levels, 100
        // falls on step 1 and shows as 85.
        if (look.style == FaceStyle::Levels) s = (v * (levels - 1) + 127) / 255 * 255 / (levels - 1);
        else if (look.style == FaceStyle::Ink) s = v < threshold ? 0 : 255;
        shade[static_cast<size_t>(v)] = static_cast<std::uint8_t>(s);
    }
    const bool colour = look.style == FaceStyle::Colour;
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(region.constScanLine(y));
        const uchar* m = mask.constScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = src[x];
            const unsigned alpha = (qAlpha(p) * m[x] + 127) / 255;
            if (alpha == 0) {
                // Must be written, as the buffer is either uninitialised or holds the previous
                // face.
                dst[x] = 0;
                continue;
            }
            unsigned r, g, b;
            unpremultiply(p, r, g, b);
            if (colour) {
                dst[x] = qRgba(tone[r], tone[g], tone[b], static_cast<int>(alpha));
            } else {
                const int s = shade[tone[static_cast<size_t>(greyOf(r, g, b))]];
                dst[x] = qRgba(s, s, s, static_cast<int>(alpha));
            }
        }
    }
}
