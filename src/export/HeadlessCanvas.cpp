/*
 * Paints pictures and captions into a square image without a window, and feeds that image to the
 * ordinary save. The save asks for its folder, size texts and picture through callbacks, and the
 * painting happens when it calls for the capture.
 */
#include "export/HeadlessCanvas.h"

#include "assets/Galleries.h"

#include <QPainter>
#include <QTransform>

QImage composeCanvas(const std::vector<ComposedPicture>& pictures, const std::vector<ComposedCaption>& captions) {
    QImage canvas(kCanvasSide, kCanvasSide, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const ComposedPicture& item : pictures) {
        const QImage& picture = item.picture;
        if (picture.isNull()) continue;
        // A 200 x 100 picture at (10, 20) with zoom 500 covers 100 x 50, centred on (60, 45).
        const QRectF target(item.topLeft, QSizeF(picture.width() * item.zoom / 1000.0, picture.height() * item.zoom / 1000.0));
        p.save();
        // With the origin at the centre, turning and mirroring keep the picture in place. The last
        // transform set applies first, so the picture is mirrored before it is turned.
        p.translate(target.center());
        p.rotate(item.angle);
        if (item.mirrored) p.scale(-1, 1);
        p.drawImage(QRectF(-target.width() / 2, -target.height() / 2, target.width(), target.height()), picture);
        p.restore();
    }
    for (const ComposedCaption& caption : captions) {
        p.setFont(caption.font);
        p.setPen(caption.color);
        p.drawText(caption.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, caption.text);
    }
    return canvas;
}

SaveResult saveComposition(AppState& state, const std::vector<ComposedPicture>& pictures,
                           const std::vector<ComposedCaption>& captions, const QString& galleryName,
                           const QString& widthText, const QString& heightText,
                           const std::function<void(const QString&, int)>& showMessage) {
    // The callbacks refer to this call's arguments, so they must not be kept beyond it.
    SaveServices services;
    services.ensureGalleryFolder = [&state, &galleryName] {
        std::error_code ec;
        // An existing folder is no error here; only the last level is made.
        std::filesystem::create_directory(GalleryFolder(state, galleryName), ec);
        return true;
    };
    services.galleryName = [&galleryName] { return galleryName; };
    services.widthText = [&widthText] { return widthText; };
    services.heightText = [&heightText] { return heightText; };
    services.capture = [&] { return composeCanvas(pictures, captions); };
    services.showMessage = showMessage;
    return SavePicture(state, services);
}
