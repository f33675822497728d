#include "Composer.h"

#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/JpegEncoder.h"
#include "faces/FaceRequest.h"
#include "platform/ColourEmoji.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>

namespace {

constexpr size_t kCachedPictures = 64;
constexpr size_t kCachedPlacements = 256;

std::vector<const ScenePicture*> picturesOf(const SceneDescription& scene) {
    std::vector<const ScenePicture*> pictures;
    if (scene.body) pictures.push_back(&*scene.body);
    for (const ScenePicture& f : scene.faces) pictures.push_back(&f);
    return pictures;
}

int perMille(double zoom) { return std::clamp(static_cast<int>(std::lround(zoom * 1000)), 1, 20000); }

Flip flipOf(const ScenePicture& p) { return static_cast<Flip>((p.flipX ? 1 : 0) | (p.flipY ? 2 : 0)); }

Caption captionOf(const SceneCaption& c) {
    QFont font(c.font);
    font.setPointSizeF(c.size);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    return Caption{c.text, font, c.color, c.box, true, c.outlineColor, c.outlineWidth, c.fit};
}

// Captions draw emoji as the window does. Listing every font family for it
// costs start-up time, so only a caption beyond the basic plane (where emoji
// lie) pays for it, once a process.
void useColourEmojiFor(const SceneDescription& scene) {
    static std::once_flag once;
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c) continue;
        for (QChar ch : (*c)->text) {
            if (!ch.isHighSurrogate()) continue;
            std::call_once(once, [] { preferColourEmoji(); });
            return;
        }
    }
}

// A picture as laid out once, its zoomed, turned and mirrored pixels kept:
// a bot puts the same faces at the same zoom and angle again and again.
// The place is no part of the key, since a move keeps those pixels; the
// kept picture is moved by the difference to where it was laid.
struct PlacementKey {
    qint64 picture;  // QImage::cacheKey of the decoded picture
    int zoomX, zoomY, angle;
    Flip flip;
    auto operator<=>(const PlacementKey&) const = default;
};
struct Placement {
    PlacedPicture picture;
    QPoint laidAt;
};

// Where and how a scene lays one of its pictures (picture-area coordinates).
struct Layout {
    PlacementKey key;
    QPoint topLeft;
    bool operator==(const Layout&) const = default;
};

// A picture whose layout was not kept: its id and layout.
struct LaidNow {
    int id;
    Layout layout;
};

// The canvas with the pictures alone of the scene painted last.
struct PaintedPictures {
    QSize size;
    std::vector<Layout> layout;
    QImage canvas;
};

bool loadedWhole(const SceneDescription& scene, const ScenePictures& loaded) {
    return !loaded.error && loaded.pictures.size() == picturesOf(scene).size();
}

std::vector<Layout> layoutOf(const SceneDescription& scene, const ScenePictures& loaded) {
    const std::vector<const ScenePicture*> pictures = picturesOf(scene);
    // Canvas coordinates to the picture area's.
    const QPoint toArea = -Composition::kPictureArea.topLeft();
    std::vector<Layout> layout;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const ScenePicture& p = *pictures[i];
        const QImage& img = loaded.pictures[i];
        const int zx = perMille(p.zoomX), zy = perMille(p.zoomY);
        QPoint topLeft;
        if (p.topLeft) {
            topLeft = *p.topLeft;
        } else {
            const int w = std::max(1, static_cast<int>(std::lround(img.width() * zx / 1000.0)));
            const int h = std::max(1, static_cast<int>(std::lround(img.height() * zy / 1000.0)));
            topLeft = QPoint((Composition::kCanvasSide - w) / 2, (Composition::kCanvasSide - h) / 2);
        }
        const int angle = static_cast<int>(std::lround(p.angle));
        layout.push_back({PlacementKey{img.cacheKey(), zx, zy, angle, flipOf(p)}, topLeft + toArea});
    }
    return layout;
}

// What tells one face of a photo from another, for the cache of decoded
// pictures.
QString faceKey(const FaceRequest& r) {
    const QRect box = r.box.value_or(QRect());
    return QStringLiteral("|face %1 %2,%3,%4,%5 %6 %7 %8 %9 %10 %11 %12 %13 %14")
        .arg(r.index).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())
        .arg(static_cast<int>(r.look.style)).arg(r.look.levels).arg(r.look.threshold.value_or(-1))
        .arg(r.look.brightness).arg(r.look.contrast).arg(r.look.gamma).arg(r.shape.feather).arg(r.shape.margin)
        .arg(r.shape.angle);
}

// The face a scene cuts out of a photo; null with `error` when there is none.
QImage faceFrom(const QByteArray& photo, const ScenePicture& p, std::optional<ComposeError>& error) {
    const MadeFace made = makeFaceFromPhoto(photo, *p.fromPhoto);
    if (made.face.isNull()) {
        const bool noPicture = made.problem == FaceProblem::Photo;
        error = ComposeError{noPicture ? ComposeErrorKind::NotAPicture : ComposeErrorKind::BadScene,
                             QStringLiteral("photo \"%1\": %2").arg(p.file, made.message())};
        return {};
    }
    return made.face.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// Each part behind its own lock, held only to look up or store: decoding
// and painting run outside them, so calls on other threads go on meanwhile.
struct Composer::Caches {
    std::mutex picturesMutex;
    std::map<QString, QImage> pictures;  // by version

    std::mutex placementsMutex;
    std::map<PlacementKey, Placement> placements;

    std::mutex paintedMutex;
    PaintedPictures lastPainted;

    QImage decoded(const QString& version) {
        const std::lock_guard lock(picturesMutex);
        const auto it = pictures.find(version);
        return it == pictures.end() ? QImage() : it->second;
    }

    void keepDecoded(const QString& version, const QImage& picture) {
        const std::lock_guard lock(picturesMutex);
        if (pictures.size() >= kCachedPictures) pictures.clear();
        pictures.insert_or_assign(version, picture);
    }

    // Adds the pictures to `composition`, those laid out before as they
    // were made; the others are returned.
    std::vector<LaidNow> addPictures(const std::vector<Layout>& layout, const ScenePictures& loaded,
                                     Composition& composition) {
        std::vector<LaidNow> laidNow;
        for (size_t i = 0; i < layout.size(); ++i) {
            const Layout& l = layout[i];
            std::optional<Placement> kept;
            {
                const std::lock_guard lock(placementsMutex);
                if (const auto it = placements.find(l.key); it != placements.end()) kept = it->second;
            }
            if (kept) {
                const QPoint by = l.topLeft - kept->laidAt;
                kept->picture.moveTo(kept->picture.left() + by.x(), kept->picture.top() + by.y());
                composition.addPicture(std::move(kept->picture));
            } else {
                const PlacementKey& k = l.key;
                laidNow.push_back(
                    {composition.addPicture(loaded.pictures[i], l.topLeft, k.zoomX, k.zoomY, k.angle, k.flip), l});
            }
        }
        return laidNow;
    }

    void keepLaidOut(const Composition& composition, const std::vector<LaidNow>& laidNow) {
        const std::lock_guard lock(placementsMutex);
        if (placements.size() + laidNow.size() > kCachedPlacements) placements.clear();
        for (const LaidNow& laid : laidNow)
            placements.insert_or_assign(laid.layout.key, Placement{*composition.picture(laid.id), laid.layout.topLeft});
    }
};

Composer::Composer() : caches_(std::make_unique<Caches>()) {}

Composer::~Composer() = default;

OutputFormat outputFormatOf(const SceneDescription& scene) {
    if (scene.format) return *scene.format;
    return scene.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? OutputFormat::Png : OutputFormat::Jpeg;
}

ScenePictures Composer::loadPictures(const SceneDescription& scene, const PictureSource& source) const {
    ScenePictures loaded;
    for (const ScenePicture* p : picturesOf(scene)) {
        QString version = source.versionOf(p->file);
        if (!version.isEmpty() && p->fromPhoto) version += faceKey(*p->fromPhoto);
        QImage picture = version.isEmpty() ? QImage() : caches_->decoded(version);
        if (picture.isNull()) {
            const PictureBytes got = source.read(p->file);
            if (got.bytes.isEmpty()) {
                loaded.error = ComposeError{ComposeErrorKind::MissingPicture, got.error};
                loaded.pictures.clear();
                return loaded;
            }
            if (version.isEmpty())
                version = QString::fromLatin1(QCryptographicHash::hash(got.bytes, QCryptographicHash::Sha256).toHex());
            if (p->fromPhoto) version += faceKey(*p->fromPhoto);
            picture = caches_->decoded(version);
            if (picture.isNull()) {
                std::optional<ComposeError> error;
                picture = p->fromPhoto ? faceFrom(got.bytes, *p, error) : decodePicture(got.bytes);
                if (picture.isNull()) {
                    loaded.error = error ? *error : ComposeError{
                        ComposeErrorKind::NotAPicture,
                        QStringLiteral("picture \"%1\" is no picture the decoder accepts (or beyond its size limits)")
                            .arg(p->file)};
                    loaded.pictures.clear();
                    return loaded;
                }
                caches_->keepDecoded(version, picture);
            }
        }
        loaded.pictures.push_back(std::move(picture));
    }
    return loaded;
}

QImage Composer::paintPictures(const SceneDescription& scene, const ScenePictures& loaded, ComposeError& error,
                               bool keepCanvas) const {
    if (scene.size.width() < 1 || scene.size.height() < 1 || scene.size.width() > kMaxOutputSide ||
        scene.size.height() > kMaxOutputSide) {
        error = {ComposeErrorKind::BadScene, QStringLiteral("size must be from 1 to %1 on each side").arg(kMaxOutputSide)};
        return {};
    }
    if (!loadedWhole(scene, loaded)) {
        error = loaded.error ? *loaded.error
                             : ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the pictures were not loaded")};
        return {};
    }
    std::vector<Layout> layout = layoutOf(scene, loaded);
    {
        const std::lock_guard lock(caches_->paintedMutex);
        const PaintedPictures& last = caches_->lastPainted;
        if (scene.size == last.size && layout == last.layout) return last.canvas;
    }
    Composition composition;
    const std::vector<LaidNow> laidNow = caches_->addPictures(layout, loaded, composition);
    const QImage canvas = renderComposition(composition, scene.size);
    if (canvas.isNull()) {
        error = {ComposeErrorKind::CannotMake, QStringLiteral("no memory for a %1 x %2 picture")
                                                   .arg(scene.size.width())
                                                   .arg(scene.size.height())};
        return {};
    }
    // Painting made the pictures' pixels; they are kept for the next scene.
    caches_->keepLaidOut(composition, laidNow);
    if (keepCanvas) {
        const std::lock_guard lock(caches_->paintedMutex);
        caches_->lastPainted = PaintedPictures{scene.size, std::move(layout), canvas};
    }
    return canvas;
}

void Composer::prepareCaptions(const SceneDescription& scene) {
    useColourEmojiFor(scene);
    // Measured on a picture, as the renderer paints on one.
    QImage probe(1, 1, QImage::Format_RGB32);
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c || (*c)->text.isEmpty()) continue;
        const Caption caption = captionOf(**c);
        QFontMetrics(captionPaintFont(caption, &probe), &probe)
            .boundingRect(caption.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption.text);
    }
}

void Composer::paintCaptions(QImage& canvas, const SceneDescription& scene) {
    useColourEmojiFor(scene);
    // The canvas stretched to the picture's size, as renderComposition
    // paints it, and the captions last, over everything.
    QPainter painter(&canvas);
    const int side = Composition::kCanvasSide;
    if (canvas.size() != QSize(side, side)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(double(canvas.width()) / side, double(canvas.height()) / side);
    }
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (*c && (*c)->box.intersects(QRect(0, 0, side, side))) paintCaption(painter, captionOf(**c));
    }
}

QByteArray Composer::encode(const QImage& picture, const SceneDescription& scene) {
    if (outputFormatOf(scene) == OutputFormat::Jpeg) return jpeg::encode(picture, {scene.quality, false, 0});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) bytes.clear();
    return bytes;
}

ComposedScene Composer::compose(const QByteArray& sceneJson, const PictureSource& pictures) const {
    SceneDescription scene;
    QString error;
    if (!parseScene(sceneJson, scene, error)) {
        ComposedScene made;
        made.error = ComposeError{ComposeErrorKind::BadScene, error};
        return made;
    }
    return compose(scene, pictures);
}

ComposedScene Composer::compose(const SceneDescription& scene, const PictureSource& pictures) const {
    ComposedScene made;
    made.format = outputFormatOf(scene);
    ComposeError error;
    QImage canvas = paintPictures(scene, loadPictures(scene, pictures), error, true);
    if (canvas.isNull()) {
        made.error = error;
        return made;
    }
    paintCaptions(canvas, scene);
    made.bytes = encode(canvas, scene);
    if (made.bytes.isEmpty())
        made.error = ComposeError{ComposeErrorKind::CannotMake, QStringLiteral("the picture could not be encoded")};
    return made;
}
