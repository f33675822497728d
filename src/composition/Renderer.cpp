#include "composition/Renderer.h"

#include <QPainter>

#include <algorithm>

void paintCaption(QPainter& painter, const Caption& caption) {
    if (!caption.shown || caption.text.isEmpty() || caption.box.isEmpty()) return;
    painter.save();
    painter.setFont(caption.font);
    painter.setPen(caption.color);
    painter.drawText(caption.box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextForceLeftToRight,
                     caption.text);
    painter.restore();
}

void paintComposition(QPainter& painter, const Composition& composition, const QRect& area, const PictureMarks* marks) {
    painter.fillRect(area, Qt::white);

    const QPoint origin = Composition::kPictureArea.topLeft();
    const QRect inPictures =
        area.translated(-origin) & QRect(QPoint(0, 0), Composition::kPictureArea.size());
    if (!inPictures.isEmpty()) {
        painter.save();
        painter.translate(origin);
        const auto& order = composition.paintOrder();
        if (!marks || marks->empty()) {
            for (const PlacedPicture* p : order) p->paint(painter, inPictures);
        } else {
            std::vector<const PlacedPicture*> all(order.begin(), order.end());
            all.insert(all.end(), marks->begin(), marks->end());
            std::stable_sort(all.begin(), all.end(), PlacedPicture::below);
            for (const PlacedPicture* p : all) p->paint(painter, inPictures);
        }
        painter.restore();
    }

    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        const Caption& c = composition.caption(i);
        if (c.shown && c.box.intersects(area)) paintCaption(painter, c);
    }
}

QImage renderComposition(const Composition& composition, QSize size, const PictureMarks* marks) {
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int side = Composition::kCanvasSide;
    if (size != QSize(side, side)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(double(size.width()) / side, double(size.height()) / side);
    }
    paintComposition(painter, composition, QRect(0, 0, side, side), marks);
    painter.end();
    return image;
}
