#pragma once

#include "scene/Scene.h"
#include "scene/SceneError.h"

#include <QByteArray>

// The scene JSON of mugsmith-compose, its service and the window's
// "复制场景": the one reader and the one writer of a Scene.
//
// Reading refuses unknown keys, wrong types, values out of range and scenes
// beyond the limits of Scene.h with a BadScene error whose message starts
// with the scene's path of the value ("scene.faces[1].zoom: ...") and names
// the limit. A picture is {"file": PATH}, {"asset": ID}, {"data": BASE64}
// or {"part": NAME} with its placing keys; which of them a caller serves is
// its own affair.
SceneResult<Scene> readScene(const QByteArray& json);

// The scene as JSON that readScene reads back to an equal Scene. Values
// that are their defaults are left out. Formats are named as the table of
// encoders names them (OutputFormats.h).
QByteArray writeScene(const Scene& scene, bool indented = false);
