#include "export/SavePicture.h"

#include "assets/FolderListing.h"
#include "assets/Galleries.h"
#include "composition/Composition.h"
#include "export/ClipboardOffer.h"
#include "export/SafeWrite.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "platform/ProgramFolder.h"


namespace fs = std::filesystem;

const char* const kSavedMessage = "亲~ 已经保存好啦~";

namespace {

// A whole number 1..kMaxOutputSide with optional spaces around it, or 0.
int parseSide(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 9) return 0;
    int value = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value >= 1 && value <= kMaxOutputSide ? value : 0;
}

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

OutputSize parseOutputSize(const QString& widthText, const QString& heightText) {
    // An empty field (spaces alone count as empty) means no scaling, whatever
    // the other field holds.
    if (widthText.trimmed().isEmpty() || heightText.trimmed().isEmpty()) return {OutputSize::Unscaled, 0, 0};
    const int w = parseSide(widthText);
    const int h = parseSide(heightText);
    if (w == 0 || h == 0) return {OutputSize::Refused, 0, 0};
    return {OutputSize::Scaled, w, h};
}

int countSavedPictures(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    int count = 0;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!NameMatches(name, "*.jpg") && !NameMatches(name, "*.gif")) continue;
        std::error_code dirEc;
        if (it->is_directory(dirEc)) continue;
        ++count;
    }
    return count;
}

int nextPictureNumber(const fs::path& folder) {
    int n = countSavedPictures(folder) + 1;
    const auto taken = [&](int k) {
        for (const char* kind : safewrite::kNumberedKinds) {
            std::error_code ec;
            if (fs::exists(folder / (std::to_string(k) + "." + kind), ec)) return true;
        }
        return false;
    };
    while (taken(n)) ++n;
    return n;
}

void CopyPictureToClipboard(const QByteArray& picture) {
    // A moving gallery picture is offered as the GIF it is.
    if (gif::isGif(picture) && gif::inspect(picture).frames > 1) {
        offerGifOnClipboard(picture, QString(), decodePicture(picture));
        return;
    }
    // A JPEG file (a gallery picture) is also offered as itself.
    const bool isJpeg = picture.startsWith("\xFF\xD8\xFF");
    offerPictureOnClipboard(decodePicture(picture), isJpeg ? picture : QByteArray());
}

namespace {

// What one save asks for, once its fields and gallery were checked.
struct SaveJob {
    std::filesystem::path folder;
    QString galleryName;
    OutputSize size;
    ExportRequest request;
    bool moving = false;
};

SaveResult failed(const SaveServices& services, const QString& why) {
    SaveResult r;
    r.message = why;
    if (services.showMessage) services.showMessage(why, kFailureMessageMs);
    if (services.finished) services.finished(r);
    return r;
}

// Writes what the export made under the next free number, offers it on the
// clipboard and says so.
SaveResult finishSave(const SaveServices& services, const SaveJob& job, const ExportedPicture& made) {
    const bool scaled = job.size.kind == OutputSize::Scaled;
    if (made.bytes.isEmpty()) {
        if (job.moving) return failed(services, u("图片没有保存：动图编码失败"));
        if (made.firstFrame.isNull() && !scaled) return failed(services, u("图片没有保存：无法读取画板上的图像"));
        if (made.firstFrame.isNull())
            return failed(services, u("图片没有保存：无法生成 %1 x %2 的图片").arg(job.size.width).arg(job.size.height));
        return failed(services, u("图片没有保存：JPEG 编码失败"));
    }
    std::error_code folderEc;
    if (!fs::is_directory(job.folder, folderEc))
        return failed(services, u("图片没有保存：无法写入图库“%1”，它不是文件夹").arg(job.galleryName));
    SaveResult r;
    int number = nextPictureNumber(job.folder);
    std::string error;
    const QByteArray extension = encoderFor(job.request.format).extensions.front().toLatin1();
    if (!safewrite::createNumberedPicture(job.folder, number, extension.constData(), made.bytes, &r.file, &error))
        return failed(services, u("图片没有保存：无法写入图库文件夹（%1）").arg(QString::fromStdString(error)));
    r.saved = true;
    r.number = number;
    r.message = u(kSavedMessage);
    int shownMs = kSavedMessageMs;
    if (job.moving) {
        r.gif = made.bytes;
        offerGifOnClipboard(made.bytes, QString::fromStdString(r.file.string()), made.firstFrame);
        if (!made.note.isEmpty()) {
            r.message += u("\n") + made.note;
            shownMs = kFailureMessageMs;
        }
    } else {
        r.jpeg = made.bytes;
        // Unscaled, the clipboard decodes the saved file itself.
        if (!scaled) offerJpegOnClipboard(made.bytes);
        else offerPictureOnClipboard(made.firstFrame, made.bytes);
    }
    if (services.finished) services.finished(r);
    if (services.showMessage) services.showMessage(r.message, shownMs);
    return r;
}

}  // namespace

SaveResult SavePicture(const ProgramFolder& program, const SaveServices& services) {
    const auto fail = [&](const QString& why) { return failed(services, why); };

    SaveJob job;
    job.size = parseOutputSize(services.widthText ? services.widthText() : QString(),
                               services.heightText ? services.heightText() : QString());
    if (job.size.kind == OutputSize::Refused)
        return fail(u("图片宽和高须为 %1 到 %2 的整数（或留空），图片没有保存").arg(1).arg(kMaxOutputSide));

    if (services.ensureGalleryFolder && !services.ensureGalleryFolder()) {
        SaveResult r;
        r.message = u("图片没有保存：图库名称不能用作文件夹名");
        if (services.finished) services.finished(r);
        return r;
    }
    // An empty name (no gallery at all) is the picture folder itself; a
    // gallery that is a file (or lies below one) cannot hold pictures.
    job.galleryName = services.galleryName ? services.galleryName() : QString();
    job.folder = GalleryFolder(program, job.galleryName);

    // The kind saved chooses the encoder: a moving picture is a GIF, a still
    // a JPEG, at libjpeg's default quality; a typed size is drawn at that
    // size (stretched, not cropped) and kept at quality 100 with optimised
    // coding, as the typed-size save has always been written.
    job.moving = services.moves && services.moves();
    const bool scaled = job.size.kind == OutputSize::Scaled;
    job.request.format = job.moving ? OutputFormat::Gif : OutputFormat::Jpeg;
    job.request.size = scaled ? QSize(job.size.width, job.size.height)
                              : QSize(Composition::kCanvasSide, Composition::kCanvasSide);
    if (scaled && !job.moving) job.request.options = EncodeOptions{100, true};

    if (job.moving && services.exportMovingAway) {
        services.exportMovingAway(job.request, [services, job](const ExportedPicture& made) { finishSave(services, job, made); });
        SaveResult r;
        r.pending = true;
        return r;
    }
    return finishSave(services, job, services.exportPicture ? services.exportPicture(job.request) : ExportedPicture{});
}
