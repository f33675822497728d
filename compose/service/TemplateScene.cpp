/*
 * Builds a whole scene from a template's id or words and an optional photo, then supplies that
 * scene's pictures. The body is stored as an asset reference and the photo as a file reference,
 * and TemplatePictures relies on that split: assets are answered from the catalog, everything else
 * by FolderPictures. It holds the catalog by reference, so the catalog must outlive it.
 */
#include "TemplateScene.h"

#include "composition/Defaults.h"

#include <cmath>

namespace service {

namespace {

// Tries the exact id first, provided that asset is a body, then an exact name among the search
// results, then the first result. The name pass keeps a template from losing to an earlier result
// that matched more loosely.
const Asset* chosen(const AssetCatalog& catalog, const QString& id) {
    if (const Asset* a = catalog.find(id.toStdString()); a && a->body) return a;
    const std::vector<const Asset*> found = catalog.search(id);
    for (const Asset* a : found)
        if (catalog.bodyInfo(*a)->facts.name == id) return a;
    return found.empty() ? nullptr : found.front();
}

// A box in the body's pixels on the canvas, the body laid as a click lays it.
QRect onCanvas(const QRect& box) {
    // The zoom is in thousandths. At 500, say, a box 101 wide becomes 50.5, rounded to 51.
    // Position and size are rounded separately, so the right edge can be a pixel off the scaled
    // one.
    const QPoint origin = kDefaultPicturePlace + Composition::kPictureArea.topLeft();
    const double z = kDefaultBodyZoom / 1000.0;
    return QRect(origin.x() + int(std::lround(box.x() * z)), origin.y() + int(std::lround(box.y() * z)),
                 int(std::lround(box.width() * z)), int(std::lround(box.height() * z)));
}

}  // namespace

std::optional<Scene> templateScene(const AssetCatalog& catalog, const QString& id, const QString& photo, FaceRequest face,
                                   bool styleGiven, QString& error) {
    const Asset* body = chosen(catalog, id);
    if (!body) {
        error = QStringLiteral("no template matches \"%1\"").arg(id);
        return std::nullopt;
    }
    const BodyFacts& facts = catalog.bodyInfo(*body)->facts;
    Scene scene;
    ScenePicture b;
    b.source = PictureRef{PictureRef::Kind::Asset, QString::fromStdString(body->id), {}};
    b.zoomX = b.zoomY = kDefaultBodyZoom / 1000.0;
    scene.body = b;
    if (!photo.isEmpty()) {
        QString why;
        // The template's style applies only when the caller gave none and the template names one.
        // If it is not accepted, the whole scene fails with that reason. `face` is a copy, so the
        // caller's request does not change.
        if (!styleGiven && !facts.style.isEmpty() && !setFaceOption(face, QStringLiteral("style"), facts.style, why)) {
            error = why;
            return std::nullopt;
        }
        ScenePicture f;
        f.source = PictureRef{PictureRef::Kind::File, photo, {}};
        f.fromPhoto = face;
        f.zoomX = f.zoomY = kDefaultFaceZoom / 1000.0;
        scene.faces.push_back(f);
    }
    // A scene has two captions, so further boxes are ignored: the first goes to the top, the
    // second to the bottom. Only the default caption's box is replaced.
    for (size_t i = 0; i < facts.captions.size() && i < 2; ++i) {
        SceneCaption c = defaultSceneCaption(int(i));
        c.box = onCanvas(facts.captions[i]);
        (i == 0 ? scene.top : scene.bottom) = c;
    }
    return scene;
}

QString TemplatePictures::versionOf(const PictureRef& ref) const {
    if (ref.kind != PictureRef::Kind::Asset) return FolderPictures::versionOf(ref);
    const Asset* a = catalog_.find(ref.name.toStdString());
    // Based on the content's digest, so two ids with equal bytes share a version.
    return a ? QStringLiteral("asset:") + QString::fromLatin1(a->digest.toHex()) : QString();
}

PictureBytes TemplatePictures::read(const PictureRef& ref) const {
    if (ref.kind != PictureRef::Kind::Asset) return FolderPictures::read(ref);
    const Asset* a = catalog_.find(ref.name.toStdString());
    PictureBytes got;
    if (a) got.bytes = catalog_.bytes(*a);
    if (got.bytes.isEmpty()) got.error = QStringLiteral("%1 cannot be read").arg(nameOf(ref));
    return got;
}

std::vector<SlotTrack> TemplatePictures::slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const {
    if (ref.kind == PictureRef::Kind::Asset)
        if (const Asset* a = catalog_.find(ref.name.toStdString()))
            if (const AssetCatalog::BodyInfo* info = catalog_.bodyInfo(*a)) return info->facts.faceSlots;
    return FolderPictures::slotsOf(ref, frames);
}

}  // namespace service
