#include "Composer.h"

#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/JpegEncoder.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace fs = std::filesystem;

namespace {

// Far above any picture worth composing; the decoder's own limits apply
// to what is read.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
constexpr size_t kCachedPictures = 64;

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
    if (const auto it = cache.find(path);
        it != cache.end() && info.isFile() && it->second.size == info.size() && it->second.modified == info.lastModified())
        return it->second.picture;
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
    if (cache.size() >= kCachedPictures) cache.clear();
    cache[path] = Cached{info.size(), info.lastModified(), img};
    return img;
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

}  // namespace

OutputFormat outputFormatOf(const SceneDescription& scene) {
    if (scene.format) return *scene.format;
    return scene.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? OutputFormat::Png : OutputFormat::Jpeg;
}

QByteArray composeScene(const SceneDescription& scene, const fs::path& inputDir, OutputFormat format, QString& error) {
    if (scene.size.width() < 1 || scene.size.height() < 1 || scene.size.width() > kMaxOutputSide ||
        scene.size.height() > kMaxOutputSide) {
        error = QStringLiteral("size must be from 1 to %1 on each side").arg(kMaxOutputSide);
        return {};
    }
    Composition composition;
    std::vector<const ScenePicture*> pictures;
    if (scene.body) pictures.push_back(&*scene.body);
    for (const ScenePicture& f : scene.faces) pictures.push_back(&f);
    // Canvas coordinates to the picture area's.
    const QPoint toArea = -Composition::kPictureArea.topLeft();
    for (const ScenePicture* p : pictures) {
        const QImage img = loadPicture(inputDir, p->file, error);
        if (img.isNull()) return {};
        const int zx = perMille(p->zoomX), zy = perMille(p->zoomY);
        QPoint topLeft;
        if (p->topLeft) {
            topLeft = *p->topLeft;
        } else {
            const int w = std::max(1, static_cast<int>(std::lround(img.width() * zx / 1000.0)));
            const int h = std::max(1, static_cast<int>(std::lround(img.height() * zy / 1000.0)));
            topLeft = QPoint((Composition::kCanvasSide - w) / 2, (Composition::kCanvasSide - h) / 2);
        }
        const int angle = static_cast<int>(std::lround(p->angle));
        composition.addPicture(img, topLeft + toArea, zx, zy, angle, flipOf(*p));
    }
    if (scene.top) composition.setCaption(0, captionOf(*scene.top));
    if (scene.bottom) composition.setCaption(1, captionOf(*scene.bottom));

    const QImage picture = renderComposition(composition, scene.size);
    QByteArray bytes;
    if (format == OutputFormat::Jpeg) {
        bytes = jpeg::encode(picture, {scene.quality, false, 0});
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) bytes.clear();
    }
    if (bytes.isEmpty()) error = QStringLiteral("the picture could not be encoded");
    return bytes;
}
