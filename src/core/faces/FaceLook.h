#pragma once

#include <QImage>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>

// How a cut-out face looks: one of the four styles, with brightness,
// contrast and gamma for all of them.
enum class FaceStyle {
    Colour,  // "原色": as photographed
    Grey,    // "灰度"
    Levels,  // "色阶": grey in `levels` steps
    Ink,     // "墨线": black and white about a threshold
};

struct FaceLook {
    FaceStyle style = FaceStyle::Colour;
    int levels = 4;                 // 2-8
    // 0-255: darker than this (after the ink style's local contrast
    // stretch) turns black; from the inner face when empty.
    std::optional<int> threshold;
    int brightness = 0;             // -100..100
    int contrast = 0;               // -100..100
    double gamma = 1.0;             // 0.2..5; above 1 lightens the middle tones

    static constexpr int kMinLevels = 2, kMaxLevels = 8;
    static constexpr double kMinGamma = 0.2, kMaxGamma = 5.0;

    bool operator==(const FaceLook&) const = default;
};

// The brightness, contrast and gamma of `look` as a table of the 256 values.
std::array<std::uint8_t, 256> toneTable(const FaceLook& look);

// The grey of a pixel as the eye weighs red, green and blue.
inline int greyOf(unsigned r, unsigned g, unsigned b) { return static_cast<int>((r * 77 + g * 150 + b * 29 + 128) >> 8); }

// Otsu's threshold of a histogram of greys: the value that splits it into
// the two classes (below it, and it and above) most apart. 128 for an empty
// histogram or one of a single grey.
int otsuThreshold(const std::array<std::uint32_t, 256>& histogram);

// Paints the face: `region` (the cut photo, Format_ARGB32_Premultiplied, its
// alpha 0 where the photo ends) in `look`, with `mask` (Format_Alpha8, same
// size) as its alpha. The result is Format_ARGB32 (straight alpha), written
// into `out`, whose buffer is reused when it has the size. `usedThreshold`,
// when given, receives the threshold the ink style used.
//
// The levels and ink styles look at the inner face, the ellipse `inner`
// (in the region's pixels; the middle half of the region when empty), which
// holds eyes, brows, nose and mouth but not hair or background: levels
// stretch its greys to the whole range before they are stepped, so a dim
// photo still gets every step; ink first stretches each pixel's grey
// against its neighbourhood's (so eyes, brows and mouth stand out however
// the face is lit), then takes its threshold from the inner face.
void paintFace(const QImage& region, const QImage& mask, const FaceLook& look, QImage& out,
               int* usedThreshold = nullptr, const QRectF& inner = {});

// The threshold the ink style takes automatically for this region and mask:
// Otsu's over the stretched greys of the inner face, kept between
// kMinInkShare and kMaxInkShare of the inner face turning black.
int automaticThreshold(const QImage& region, const QImage& mask, const FaceLook& look, const QRectF& inner = {});
constexpr double kMinInkShare = 0.12, kMaxInkShare = 0.25;
