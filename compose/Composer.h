#pragma once

#include "SceneDescription.h"

#include <QByteArray>
#include <QString>

#include <filesystem>

// Lays a scene out as a composition, paints it with the canvas's renderer
// and encodes it. Picture files are read relative to `inputDir` and decoded
// by the program's own decoder (which refuses what is no picture or claims
// a size beyond its limits). The encoded bytes, or an empty array with
// `error` saying why.
QByteArray composeScene(const SceneDescription& scene, const std::filesystem::path& inputDir, OutputFormat format,
                        QString& error);

// The format asked for, else the one the output name's extension says
// (".png" is PNG, anything else JPEG).
OutputFormat outputFormatOf(const SceneDescription& scene);
