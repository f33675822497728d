#pragma once

#include "composition/Renderer.h"
#include "export/OutputFormats.h"
#include "faces/FaceRequest.h"
#include "platform/Limits.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Where and how large a picture goes when the scene does not say, as a
// click on a body or a face in the program places it: its top-left corner
// at (20, 20) of the picture area (the canvas's (19, 19)), a body at 0.65,
// a face at 0.3.
constexpr QPoint kLeftOutPlace{20, 20};
constexpr double kBodyZoom = 0.65;
constexpr double kFaceZoom = 0.3;

// One picture of a scene as the composer reads it: a file, where its
// top-left corner lies on the 400 x 400 canvas (kLeftOutPlace when not
// given), its zoom per axis (1 = as the file is), its angle in degrees
// clockwise and its mirrors. A face may instead be cut out of a photo
// (`file` names the photo, `fromPhoto` which face and how); its angle is
// then the cut's.
struct ScenePicture {
    QString file;
    std::optional<FaceRequest> fromPhoto;
    std::optional<QPoint> topLeft;
    double zoomX = kFaceZoom;
    double zoomY = kFaceZoom;
    double angle = 0;
    bool flipX = false;
    bool flipY = false;
};

struct SceneCaption {
    QString text;
    QString font;
    double size = 0;  // points
    bool bold = true;
    bool italic = false;
    QColor color{Qt::black};
    QRect box;
    // An edge around each letter, `outlineWidth` pixels wide (none at 0).
    QColor outlineColor{Qt::black};
    int outlineWidth = 0;
    bool fit = false;  // shrink the text until it fits its box
    bool centred = false;  // "align": "center" (each line in the box's middle) or "left"
};

// A GIF or a WebP moves when a picture of the scene does.

// A picture to compose: a body, faces over it in order, two captions and
// where and how to write the result.
struct SceneDescription {
    std::optional<ScenePicture> body;
    std::vector<ScenePicture> faces;
    std::optional<SceneCaption> top;
    std::optional<SceneCaption> bottom;
    QSize size{400, 400};
    std::optional<OutputFormat> format;  // from the output name when not given
    int quality = 75;
    QString output;
};

// What one scene may ask for (kMaxCaptionCharacters, kMaxScenePictures,
// kMaxDrawnPixels, kMaxOutlineWidth, kMaxOutputSide) is in Limits.h, so
// that its work and memory are bounded by these and not by the size of its
// JSON.

// The defaults of each caption line: the program's own font and places.
SceneCaption defaultTopCaption();
SceneCaption defaultBottomCaption();

// Reads a JSON scene. Unknown keys, wrong types, values out of range and
// scenes beyond the limits above are errors; `error` then says which key
// and why (naming the limit).
bool parseScene(const QByteArray& json, SceneDescription& scene, QString& error);
