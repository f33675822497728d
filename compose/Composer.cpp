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

// Where and how a scene lays one of its pictures (picture-area coordinates).
struct Layout {
    PlacementKey key;
    QPoint topLeft;
    bool operator==(const Layout&) const = default;
};

// A picture whose layout was not cached: its id and layout.
struct LaidNow {
    int id;
    Layout layout;
};

bool loadedWhole(const SceneDescription& scene, const ScenePictures& loaded) {
    return loaded.error.isEmpty() && loaded.pictures.size() == picturesOf(scene).size();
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

// Adds the pictures to `composition`, those laid out before from the
// cache; the others are returned.
std::vector<LaidNow> addPictures(const std::vector<Layout>& layout, const ScenePictures& loaded,
                                 Composition& composition) {
    std::vector<LaidNow> laidNow;
    for (size_t i = 0; i < layout.size(); ++i) {
        const Layout& l = layout[i];
        if (const auto it = placements.find(l.key); it != placements.end()) {
            PlacedPicture placed = it->second.picture;
            const QPoint by = l.topLeft - it->second.laidAt;
            placed.moveTo(placed.left() + by.x(), placed.top() + by.y());
            composition.addPicture(std::move(placed));
        } else {
            const PlacementKey& k = l.key;
            laidNow.push_back(
                {composition.addPicture(loaded.pictures[i], l.topLeft, k.zoomX, k.zoomY, k.angle, k.flip), l});
        }
    }
    return laidNow;
}

// Keeps the pixels made for the pictures laid now for later scenes.
void keepLaidOut(const Composition& composition, const std::vector<LaidNow>& laidNow) {
    if (placements.size() + laidNow.size() > kCachedPlacements) placements.clear();
    for (const LaidNow& laid : laidNow)
        placements.insert_or_assign(laid.layout.key, Placement{*composition.picture(laid.id), laid.layout.topLeft});
}

// The canvas with the pictures alone of the scene painted last: a bot puts
// new captions on the same body and faces again and again.
struct PaintedPictures {
    QSize size;
    std::vector<Layout> layout;
    QImage canvas;
};
PaintedPictures lastPainted;

}  // namespace

QImage renderScenePictures(const SceneDescription& scene, const ScenePictures& loaded, QString& error,
                           bool keepCanvas) {
    if (scene.size.width() < 1 || scene.size.height() < 1 || scene.size.width() > kMaxOutputSide ||
        scene.size.height() > kMaxOutputSide) {
        error = QStringLiteral("size must be from 1 to %1 on each side").arg(kMaxOutputSide);
        return {};
    }
    if (!loadedWhole(scene, loaded)) {
        error = loaded.error.isEmpty() ? QStringLiteral("the pictures were not loaded") : loaded.error;
        return {};
    }
    std::vector<Layout> layout = layoutOf(scene, loaded);
    if (scene.size == lastPainted.size && layout == lastPainted.layout) return lastPainted.canvas;
    Composition composition;
    const std::vector<LaidNow> laidNow = addPictures(layout, loaded, composition);
    const QImage canvas = renderComposition(composition, scene.size);
    // Painting made the pictures' pixels; they are kept for the next scene.
    keepLaidOut(composition, laidNow);
    if (keepCanvas) lastPainted = PaintedPictures{scene.size, std::move(layout), canvas};
    return canvas;
}

QImage renderScene(const SceneDescription& scene, const ScenePictures& loaded, QString& error) {
    QImage canvas = renderScenePictures(scene, loaded, error, true);
    if (!canvas.isNull()) paintSceneCaptions(canvas, scene);
    return canvas;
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
