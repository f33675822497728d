#pragma once

#include "SceneDescription.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>
#include <vector>

// The decoded pictures of a scene, the body first and then the faces in
// order, or why one of them could not be had.
struct ScenePictures {
    std::vector<QImage> pictures;
    QString error;
};

// Reads and decodes the scene's picture files, relative to `inputDir`, with
// the program's own decoder (which refuses what is no picture or claims a
// size beyond its limits). A file is decoded once while its size and time
// stay the same. Needs no application object.
ScenePictures loadScenePictures(const SceneDescription& scene, const std::filesystem::path& inputDir);

// Loads the captions' fonts and lays their texts out once, so that the
// painting that follows on the same thread (Qt keeps fonts per thread)
// finds them ready.
void prepareCaptions(const SceneDescription& scene);

// Lays a scene out as a composition and paints it with the canvas's
// renderer; a null image with `error` saying why when it cannot. Pictures
// laid out before at the same zoom, angle and mirrors are taken as they
// were made.
QImage renderScene(const SceneDescription& scene, const ScenePictures& pictures, QString& error);

// The same in two steps, which may run on two threads one after the
// other: the canvas with the pictures alone, then the captions painted
// over it (on the thread whose fonts prepareCaptions loaded). With
// `keepCanvas` (as renderScene does) the canvas is kept, and a later scene
// with the same pictures at the same places and size starts from it; the
// captions painted over it then copy it first.
QImage renderScenePictures(const SceneDescription& scene, const ScenePictures& pictures, QString& error,
                           bool keepCanvas);
void paintSceneCaptions(QImage& canvas, const SceneDescription& scene);

// The painted scene as JPEG (at the scene's quality) or PNG bytes; empty
// when the encoder fails.
QByteArray encodeScene(const QImage& picture, const SceneDescription& scene, OutputFormat format);

// The format asked for, else the one the output name's extension says
// (".png" is PNG, anything else JPEG).
OutputFormat outputFormatOf(const SceneDescription& scene);
