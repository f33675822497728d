#pragma once

#include "faces/FaceRequest.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// One picture of a scene as the composer reads it: a file, where its
// top-left corner lies on the 400 x 400 canvas (centred when not given),
// its zoom per axis (1 = as the file is), its angle in degrees clockwise
// and its mirrors. A face may instead be cut out of a photo (`file` names
// the photo, `fromPhoto` which face and how); its angle is then the cut's.
struct ScenePicture {
    QString file;
    std::optional<FaceRequest> fromPhoto;
    std::optional<QPoint> topLeft;
    double zoomX = 1.0;
    double zoomY = 1.0;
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
};

enum class OutputFormat { Jpeg, Png };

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

constexpr int kMaxOutputSide = 8192;
// Wider edges swallow the letters they surround.
constexpr int kMaxOutlineWidth = 50;

// The defaults of each caption line: the program's own font and places.
SceneCaption defaultTopCaption();
SceneCaption defaultBottomCaption();

// Reads a JSON scene. Unknown keys, wrong types and values out of range are
// errors; `error` then says which key and why.
bool parseScene(const QByteArray& json, SceneDescription& scene, QString& error);
