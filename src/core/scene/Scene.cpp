/*
 * Supplies what a scene leaves open: default captions, the list of its pictures and the output
 * format.
 */
#include "scene/Scene.h"

#include "composition/Defaults.h"

SceneCaption defaultSceneCaption(int index) {
    SceneCaption c;
    c.font = QString::fromLatin1(kDefaultCaptionFamily);
    c.size = kDefaultCaptionPointSize;
    c.box = kDefaultCaptionBoxes[index == 0 ? 0 : 1];
    return c;
}

std::vector<ScenePictureAt> picturesOf(const Scene& scene) {
    std::vector<ScenePictureAt> pictures;
    // The entries point into `scene`: they hold while it lives and its body and faces stay in
    // place.
    if (scene.body) pictures.push_back({&*scene.body, QStringLiteral("scene.body")});
    for (size_t i = 0; i < scene.faces.size(); ++i)
        pictures.push_back({&scene.faces[i], QStringLiteral("scene.faces[%1]").arg(i)});
    return pictures;
}

OutputFormat outputFormatOf(const Scene& scene) {
    QString refused;
    return outputFormatFor(scene.format, scene.output, refused).value_or(OutputFormat::Jpeg);
}
