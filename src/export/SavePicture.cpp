/*
 * Saves the composition as the next numbered picture of a gallery and puts it on the clipboard.
 * The size fields and the gallery are checked before anything is rendered; then a moving
 * composition becomes a GIF and a still one a JPEG. The clipboard is touched only once the file is
 * in place, so a failed save leaves its content alone. The surroundings are reached through
 * callbacks, and most of them may be unset.
 */
#include "export/SavePicture.h"

#include "assets/FolderListing.h"
#include "assets/Galleries.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/ClipboardOffer.h"
#include "export/JpegEncoder.h"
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
    // Nine digits make at most 999,999,999, which fits an int, so the loop below cannot overflow.
    // Leading zeros count as digits: "007" gives 7.
    if (t.isEmpty() || t.size() > 9) return 0;
    int value = 0;
    for (QChar c : t) {
        // Only ASCII digits pass; a sign, a decimal point or an inner space refuses the whole
        // text.
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value >= 1 && value <= kMaxOutputSide ? value : 0;
}

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Tells three cases apart: "800" with an empty height is Unscaled, "800" with "abc" is Refused,
// and "800" with "600" is Scaled if both lie within the limit.
OutputSize parseOutputSize(const QString& widthText, const QString& heightText) {
    // An empty field (spaces alone count as empty) means no scaling, whatever
    // the other field holds.
    if (widthText.trimmed().isEmpty() || heightText.trimmed().isEmpty()) return {OutputSize::Unscaled, 0, 0};
    const int w = parseSide(widthText);
    const int h = parseSide(heightText);
    if (w == 0 || h == 0) return {OutputSize::Refused, 0, 0};
    return {OutputSize::Scaled, w, h};
}

// Looks at the folder itself, not at subfolders. A folder that cannot be opened counts as 0, and
// an error on the way ends the count with what was found so far.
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

// Starts one above the count and goes upward past numbers taken under any of the listed
// extensions. With three pictures the search begins at 4 and moves to 5 if 4 is taken; a gap below
// the start is not filled.
int nextPictureNumber(const fs::path& folder) {
    int n = countSavedPictures(folder) + 1;
    const auto taken = [&](int k) {
        for (const char* kind : safewrite::kNumberedKinds) {
            std::error_code ec;
            // The error code keeps exists from throwing; a path that cannot be checked counts as
            // free.
            if (fs::exists(folder / (std::to_string(k) + "." + kind), ec)) return true;
        }
        return false;
    };
    while (taken(n)) ++n;
    return n;
}

// A GIF with a single frame takes the still path below and is offered as a decoded picture without
// its file bytes.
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

SaveResult SavePicture(const ProgramFolder& program, const SaveServices& services) {
    SaveResult r;
    // Puts the reason in the result, shows it if there is a way to, and hands back a copy of the
    // result for the caller to return.
    auto fail = [&](const QString& why) {
        r.message = why;
        if (services.showMessage) services.showMessage(why, kFailureMessageMs);
        return r;
    };

    // Unset callbacks read as empty fields, which means no scaling.
    const OutputSize size = parseOutputSize(services.widthText ? services.widthText() : QString(),
                                            services.heightText ? services.heightText() : QString());
    if (size.kind == OutputSize::Refused)
        return fail(u("图片宽和高须为 %1 到 %2 的整数（或留空），图片没有保存").arg(1).arg(kMaxOutputSide));

    if (services.ensureGalleryFolder && !services.ensureGalleryFolder()) {
        // Unlike fail, this only records the message in the result and shows nothing.
        r.message = u("图片没有保存：图库名称不能用作文件夹名");
        return r;
    }
    // An empty name (no gallery at all) is the picture folder itself; a
    // gallery that is a file (or lies below one) cannot hold pictures.
    const QString galleryName = services.galleryName ? services.galleryName() : QString();
    const fs::path folder = GalleryFolder(program, galleryName);
    // Only a starting point: the write moves on to a later number if this name has been taken by
    // then, and leaves the number used here.
    int number = nextPictureNumber(folder);

    if (services.moves && services.captureMoving && services.moves()) {
        // Without a size the GIF is asked for at the full square canvas.
        const QSize asked = size.kind == OutputSize::Scaled ? QSize(size.width, size.height)
                                                            : QSize(Composition::kCanvasSide, Composition::kCanvasSide);
        const MovingGif moving = services.captureMoving(asked);
        if (moving.bytes.isEmpty()) return fail(u("图片没有保存：动图编码失败"));
        std::error_code folderEc;
        if (!fs::is_directory(folder, folderEc))
            return fail(u("图片没有保存：无法写入图库“%1”，它不是文件夹").arg(galleryName));
        std::string error;
        if (!safewrite::createNumberedPicture(folder, number, "gif", moving.bytes, &r.file, &error))
            return fail(u("图片没有保存：无法写入图库文件夹（%1）").arg(QString::fromStdString(error)));
        r.saved = true;
        r.number = number;
        r.gif = moving.bytes;
        offerGifOnClipboard(moving.bytes, QString::fromStdString(r.file.string()), moving.firstFrame);
        r.message = u(kSavedMessage);
        if (!moving.note.isEmpty()) r.message += u("\n") + moving.note;
        // A message that carries a note stays up for the failure time instead of the ordinary one.
        if (services.showMessage) services.showMessage(r.message, moving.note.isEmpty() ? kSavedMessageMs : kFailureMessageMs);
        return r;
    }

    const QImage shown = services.capture ? services.capture() : QImage();
    if (shown.isNull()) return fail(u("图片没有保存：无法读取画板上的图像"));

    QByteArray jpegBytes;
    QImage forClipboard;  // unscaled, the clipboard decodes the saved file itself
    if (size.kind == OutputSize::Unscaled) {
        // libjpeg's default quality, as the picture encoder writes JPEG.
        jpegBytes = jpeg::encode(shown);
        if (jpegBytes.isEmpty()) return fail(u("图片没有保存：JPEG 编码失败"));
    } else {
        // The whole capture stretched to exactly w x h, aspect not kept.
        forClipboard = shown.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (forClipboard.isNull())
            return fail(u("图片没有保存：无法生成 %1 x %2 的图片").arg(size.width).arg(size.height));
        jpegBytes = jpeg::encode(forClipboard, {100, true, 0});
        if (jpegBytes.isEmpty()) return fail(u("图片没有保存：JPEG 编码失败"));
    }

    std::error_code folderEc;
    // This form of is_directory gives false for a missing folder or an error instead of throwing,
    // so both end in this message.
    if (!fs::is_directory(folder, folderEc))
        return fail(u("图片没有保存：无法写入图库“%1”，它不是文件夹").arg(galleryName));
    std::string error;
    if (!safewrite::createNumberedJpeg(folder, number, jpegBytes, &r.file, &error))
        return fail(u("图片没有保存：无法写入图库文件夹（%1）").arg(QString::fromStdString(error)));
    r.saved = true;
    r.number = number;
    r.jpeg = jpegBytes;
    // A null picture here marks the unscaled case; otherwise the scaled pixels are offered along
    // with the JPEG bytes made from them.
    if (forClipboard.isNull()) offerJpegOnClipboard(jpegBytes);
    else offerPictureOnClipboard(forClipboard, jpegBytes);
    r.message = u(kSavedMessage);
    if (services.showMessage) services.showMessage(r.message, kSavedMessageMs);
    return r;
}
