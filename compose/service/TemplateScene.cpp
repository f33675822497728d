#include "TemplateScene.h"

#include "platform/Limits.h"
#include "platform/RegularFile.h"

#include <QFile>

#include <cmath>

namespace service {

namespace {

const Asset* chosen(const AssetCatalog& catalog, const QString& id) {
    if (const Asset* a = catalog.find(id.toStdString()); a && a->body) return a;
    const std::vector<const Asset*> found = catalog.search(id);
    for (const Asset* a : found)
        if (catalog.bodyInfo(*a)->facts.name == id) return a;
    return found.empty() ? nullptr : found.front();
}

// A box in the body's pixels on the canvas, the body laid as a click lays it.
QRect onCanvas(const QRect& box) {
    const QPoint origin = kLeftOutPlace + Composition::kPictureArea.topLeft();
    return QRect(origin.x() + int(std::lround(box.x() * kBodyZoom)), origin.y() + int(std::lround(box.y() * kBodyZoom)),
                 int(std::lround(box.width() * kBodyZoom)), int(std::lround(box.height() * kBodyZoom)));
}

}  // namespace

std::optional<SceneDescription> templateScene(const AssetCatalog& catalog, const QString& id, const QString& photo,
                                              FaceRequest face, bool styleGiven, MemoryPictures& pictures,
                                              QString& error) {
    const Asset* body = chosen(catalog, id);
    if (!body) {
        error = QStringLiteral("no template matches \"%1\"").arg(id);
        return std::nullopt;
    }
    const BodyFacts& facts = catalog.bodyInfo(*body)->facts;
    SceneDescription scene;
    ScenePicture b;
    b.file = QString::fromStdString(body->id);
    b.zoomX = b.zoomY = kBodyZoom;
    scene.body = b;
    pictures.add(b.file, catalog.bytes(*body));
    scene.bodySlots = facts.faceSlots;
    if (!photo.isEmpty()) {
        const QByteArray bytes = readRegularFile(photo.toStdString(), kMaxPictureFileBytes);
        if (bytes.isEmpty()) {
            error = QStringLiteral("photo \"%1\" is missing, not a file or empty").arg(photo);
            return std::nullopt;
        }
        QString why;
        if (!styleGiven && !facts.style.isEmpty() && !setFaceOption(face, QStringLiteral("style"), facts.style, why)) {
            error = why;
            return std::nullopt;
        }
        ScenePicture f;
        f.file = photo;
        f.fromPhoto = face;
        pictures.add(f.file, bytes);
        scene.faces.push_back(f);
    }
    for (size_t i = 0; i < facts.captions.size() && i < 2; ++i) {
        SceneCaption c = i == 0 ? defaultTopCaption() : defaultBottomCaption();
        c.box = onCanvas(facts.captions[i]);
        (i == 0 ? scene.top : scene.bottom) = c;
    }
    return scene;
}

}  // namespace service
