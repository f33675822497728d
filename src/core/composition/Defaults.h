#pragma once

#include "composition/Composition.h"

#include <QPoint>
#include <QRect>

// What a picture and a caption are when nothing says otherwise: a click on
// a body or a face in the window places it so, and a scene that leaves a
// value out gets the same.

// The top-left corner of a placed picture, in picture-area coordinates
// (the canvas's (19, 19)).
inline constexpr QPoint kDefaultPicturePlace{20, 20};
// Zooms in per-mille: a body, a face.
inline constexpr int kDefaultBodyZoom = 650;
inline constexpr int kDefaultFaceZoom = 300;

// The captions' font: the stand-in of the skin's YaHei, 17 points, bold.
inline constexpr const char* kDefaultCaptionFamily = "WenQuanYi Micro Hei";
inline constexpr int kDefaultCaptionPointSize = 17;
// The boxes of the upper and the lower line, canvas coordinates.
inline constexpr QRect kDefaultCaptionBoxes[Composition::kCaptionCount] = {{56, 32, 304, 104}, {40, 300, 320, 96}};
// An outline asked for without a width is the window's thin one.
inline constexpr int kDefaultOutlineWidth = 2;

// Caption `index` (0 upper, 1 lower) with no text, in the default font,
// colour and box.
Caption defaultCaption(int index);
