#pragma once

#include "composition/Renderer.h"
#include "export/OutputFormats.h"
#include "faces/FaceRequest.h"
#include "platform/Limits.h"

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Where the bytes of a scene's picture come from: a file (a path), an
// asset (its id in an asset folder: "face/开心/1.png"), the bytes
// themselves, a part of the form that sent the scene, or a photo sent to
// the service before (its id).
struct PictureRef {
    enum class Kind { File, Asset, Data, Part, Upload };
    Kind kind = Kind::File;
    QString name;      // the path, the asset id, the part's name or the upload's id
    QByteArray bytes;  // Data's

    bool operator==(const PictureRef&) const = default;
};

// One picture of a scene: its source, where its top-left corner lies on
// the 400 x 400 canvas (the default place when not given), its zoom per
// axis (1 = as the file is), its angle in degrees clockwise about its
// centre, its mirrors, its layer (higher paints above; equal layers paint
// in the scene's order) and its opacity (0 to 1). A face may instead be
// cut out of a photo: `source` is then the photo and `fromPhoto` says which
// face and how.
struct ScenePicture {
    PictureRef source;
    std::optional<FaceRequest> fromPhoto;
    std::optional<QPoint> topLeft;
    double zoomX = 1;
    double zoomY = 1;
    double angle = 0;
    bool flipX = false;
    bool flipY = false;
    int layer = 0;
    double opacity = 1;
    // The body's face slot a face goes into (from 0); a face without a
    // place takes the next free slot when it names none.
    std::optional<int> slot;

    bool operator==(const ScenePicture&) const = default;
};

struct SceneCaption {
    QString text;
    QString font;
    double size = 0;  // points
    bool bold = true;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color{Qt::black};
    QRect box;
    // An edge around each letter, `outlineWidth` pixels wide (none at 0).
    QColor outlineColor{Qt::black};
    int outlineWidth = 0;
    bool fit = false;  // shrink the text until it fits its box
    bool centred = false;  // "align": "center" (each line in the box's middle) or "left"

    bool operator==(const SceneCaption&) const = default;
};

// A GIF or a WebP moves when a picture of the scene does.

// A picture to compose, as plain values: a body, faces over it in order,
// two captions and how to write the result. The window's composition is
// built from it and exported to it (SceneComposition.h); the JSON of
// SceneJson.h reads and writes it without loss.
struct Scene {
    std::optional<ScenePicture> body;
    std::vector<ScenePicture> faces;
    std::optional<SceneCaption> top;
    std::optional<SceneCaption> bottom;
    QSize size{Composition::kCanvasSide, Composition::kCanvasSide};
    std::optional<OutputFormat> format;  // from the output name when not given
    int quality = 75;
    QString output;

    bool operator==(const Scene&) const = default;
};

// What one scene may ask for (kMaxCaptionCharacters, kMaxScenePictures,
// kMaxDrawnPixels, kMaxOutlineWidth, kMaxOutputSide) is in Limits.h, so
// that its work and memory are bounded by these and not by the size of its
// JSON.

// Each caption line as a scene leaves it out: the window's font and places.
SceneCaption defaultSceneCaption(int index);

// A scene's pictures in painting order (the body first), each with its
// path in the scene for messages ("scene.body", "scene.faces[2]").
struct ScenePictureAt {
    const ScenePicture* picture;
    QString path;
};
std::vector<ScenePictureAt> picturesOf(const Scene& scene);

// The format asked for, else the one the output name's extension names
// (outputFormatFor), JPEG for a name without one; a name whose extension
// names no format is refused by readScene and by the composer.
OutputFormat outputFormatOf(const Scene& scene);
