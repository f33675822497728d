#include "Composer.h"

#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/JpegEncoder.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Far above any picture worth composing; the decoder's own limits apply
// to what is read.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
constexpr size_t kCachedPictures = 64;
constexpr size_t kCachedPlacements = 256;

// Pictures are loaded on whichever thread asks.
std::mutex pictureCacheMutex;

QImage loadPicture(const fs::path& inputDir, const QString& file, QString& error) {
    const fs::path p = fs::path(file.toStdString());
    const QString path = QString::fromStdString((p.is_absolute() ? p : inputDir / p).string());
    const QFileInfo info(path);
    // A batch names the same bodies and faces again and again: a file is
    // decoded once while its size and time stay the same.
    struct Cached {
        qint64 size;
        QDateTime modified;
        QImage picture;
    };
    static std::map<QString, Cached> cache;
    {
        const std::lock_guard lock(pictureCacheMutex);
        if (const auto it = cache.find(path); it != cache.end() && info.isFile() && it->second.size == info.size() &&
                                              it->second.modified == info.lastModified())
            return it->second.picture;
    }
    if (!info.isFile()) {
        error = QStringLiteral("picture \"%1\" is missing or not a file").arg(file);
        return {};
    }
    if (info.size() > kMaxPictureFileBytes) {
        error = QStringLiteral("picture \"%1\" is larger than %2 MB").arg(file).arg(kMaxPictureFileBytes >> 20);
        return {};
    }
    // Read through the regular-file check again: the path may have changed
    // since the look above.
    const QByteArray bytes = readRegularFile(path.toStdString(), kMaxPictureFileBytes);
    if (bytes.isEmpty()) {
        error = QStringLiteral("picture \"%1\" cannot be read").arg(file);
        return {};
    }
    const QImage img = decodePicture(bytes);
    if (img.isNull()) {
        error = QStringLiteral("picture \"%1\" is no picture the decoder accepts (or beyond its size limits)").arg(file);
        return img;
    }
    const std::lock_guard lock(pictureCacheMutex);
    if (cache.size() >= kCachedPictures) cache.clear();
    cache[path] = Cached{info.size(), info.lastModified(), img};
    return img;
}

std::vector<const ScenePicture*> picturesOf(const SceneDescription& scene) {
    std::vector<const ScenePicture*> pictures;
    if (scene.body) pictures.push_back(&*scene.body);
    for (const ScenePicture& f : scene.faces) pictures.push_back(&f);
    return pictures;
}

int perMille(double zoom) { return std::clamp(static_cast<int>(std::lround(zoom * 1000)), 1, 20000); }

Flip flipOf(const ScenePicture& p) {
    return static_cast<Flip>((p.flipX ? 1 : 0) | (p.flipY ? 2 : 0));
}

Caption captionOf(const SceneCaption& c) {
    QFont font(c.font);
    font.setPointSizeF(c.size);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    return Caption{c.text, font, c.color, c.box, true, c.outlineColor, c.outlineWidth, c.fit};
}

// A picture as laid out once, its zoomed, turned and mirrored pixels kept:
// a bot puts the same faces at the same zoom and angle again and again.
// The place is no part of the key, since a move keeps those pixels; the
// cached picture is moved by the difference to where it was laid.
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
std::map<PlacementKey, Placement> placements;

}  // namespace

ScenePictures loadScenePictures(const SceneDescription& scene, const fs::path& inputDir) {
    ScenePictures loaded;
    for (const ScenePicture* p : picturesOf(scene)) {
        QImage img = loadPicture(inputDir, p->file, loaded.error);
        if (img.isNull()) {
            loaded.pictures.clear();
            return loaded;
        }
        loaded.pictures.push_back(std::move(img));
    }
    return loaded;
}

void prepareCaptions(const SceneDescription& scene) {
    // Measured on a picture, as the renderer paints on one.
    QImage probe(1, 1, QImage::Format_RGB32);
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (!*c || (*c)->text.isEmpty()) continue;
        const Caption caption = captionOf(**c);
        QFontMetrics(captionPaintFont(caption, &probe), &probe)
            .boundingRect(caption.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption.text);
    }
}

OutputFormat outputFormatOf(const SceneDescription& scene) {
    if (scene.format) return *scene.format;
    return scene.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? OutputFormat::Png : OutputFormat::Jpeg;
}

namespace {

// A picture whose layout was not cached: its id, key and the place asked for.
struct LaidNow {
    int id;
    PlacementKey key;
    QPoint at;
};

bool loadedWhole(const SceneDescription& scene, const ScenePictures& loaded) {
    return loaded.error.isEmpty() && loaded.pictures.size() == picturesOf(scene).size();
}

// Adds the scene's pictures to `composition`, those laid out before from
// the cache; the others are returned.
std::vector<LaidNow> addPictures(const SceneDescription& scene, const ScenePictures& loaded, Composition& composition) {
    const std::vector<const ScenePicture*> pictures = picturesOf(scene);
    // Canvas coordinates to the picture area's.
    const QPoint toArea = -Composition::kPictureArea.topLeft();
    std::vector<LaidNow> laidNow;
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
        topLeft += toArea;
        const int angle = static_cast<int>(std::lround(p.angle));
        const PlacementKey key{img.cacheKey(), zx, zy, angle, flipOf(p)};
        if (const auto it = placements.find(key); it != placements.end()) {
            PlacedPicture placed = it->second.picture;
            const QPoint by = topLeft - it->second.laidAt;
            placed.moveTo(placed.left() + by.x(), placed.top() + by.y());
            composition.addPicture(std::move(placed));
        } else {
            laidNow.push_back({composition.addPicture(img, topLeft, zx, zy, angle, key.flip), key, topLeft});
        }
    }
    return laidNow;
}

// Keeps the pixels made for the pictures laid now for later scenes.
void keepLaidOut(const Composition& composition, const std::vector<LaidNow>& laidNow) {
    if (placements.size() + laidNow.size() > kCachedPlacements) placements.clear();
    for (const LaidNow& laid : laidNow)
        placements.insert_or_assign(laid.key, Placement{*composition.picture(laid.id), laid.at});
}

}  // namespace

namespace {

QImage render(const SceneDescription& scene, const ScenePictures& loaded, bool withCaptions, QString& error) {
    if (scene.size.width() < 1 || scene.size.height() < 1 || scene.size.width() > kMaxOutputSide ||
        scene.size.height() > kMaxOutputSide) {
        error = QStringLiteral("size must be from 1 to %1 on each side").arg(kMaxOutputSide);
        return {};
    }
    if (!loadedWhole(scene, loaded)) {
        error = loaded.error.isEmpty() ? QStringLiteral("the pictures were not loaded") : loaded.error;
        return {};
    }
    Composition composition;
    const std::vector<LaidNow> laidNow = addPictures(scene, loaded, composition);
    if (withCaptions && scene.top) composition.setCaption(0, captionOf(*scene.top));
    if (withCaptions && scene.bottom) composition.setCaption(1, captionOf(*scene.bottom));
    QImage picture = renderComposition(composition, scene.size);
    // Painting made the pictures' pixels; they are kept for the next scene.
    keepLaidOut(composition, laidNow);
    return picture;
}

}  // namespace

QImage renderScene(const SceneDescription& scene, const ScenePictures& loaded, QString& error) {
    return render(scene, loaded, true, error);
}

QImage renderScenePictures(const SceneDescription& scene, const ScenePictures& loaded, QString& error) {
    return render(scene, loaded, false, error);
}

void paintSceneCaptions(QImage& canvas, const SceneDescription& scene) {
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

QByteArray encodeScene(const QImage& picture, const SceneDescription& scene, OutputFormat format) {
    if (format == OutputFormat::Jpeg) return jpeg::encode(picture, {scene.quality, false, 0});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) bytes.clear();
    return bytes;
}
