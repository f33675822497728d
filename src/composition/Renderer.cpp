#include "composition/Renderer.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <QPaintEngine>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCaptionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextForceLeftToRight;

// The outline of the caption's letters, laid out as drawText lays them.
QPainterPath captionOutlinePath(const Caption& caption, const QFont& font, QPaintDevice* device) {
    QTextLayout layout(caption.text, font, device);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    QPainterPath path;
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(caption.box.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i)
            path.addPath(raw.pathForGlyph(glyphs[i]).translated(places[i]));
    }
    return path.translated(caption.box.topLeft());
}

// True when `painter` puts an image's pixels onto its device one for one:
// moved by whole pixels, not scaled, not blended down, onto raster pixels.
bool paintsPixelForPixel(const QPainter& painter) {
    const QTransform t = painter.combinedTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
           painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster && painter.device() &&
           painter.device()->devicePixelRatio() == 1.0;
}

}  // namespace

QFont captionPaintFont(const Caption& caption, QPaintDevice* device) {
    QFont font = caption.font;
    if (!caption.fit || caption.box.isEmpty()) return font;
    const bool inPixels = font.pixelSize() > 0;
    for (qreal size = inPixels ? font.pixelSize() : font.pointSizeF(); size > 1; size -= inPixels ? 1 : 0.5) {
        if (inPixels) font.setPixelSize(static_cast<int>(size));
        else font.setPointSizeF(size);
        const QRect need = QFontMetrics(font, device).boundingRect(caption.box, kCaptionFlags, caption.text);
        if (need.width() <= caption.box.width() && need.height() <= caption.box.height()) return font;
    }
    if (inPixels) font.setPixelSize(1);
    else font.setPointSizeF(1);
    return font;
}

void paintCaption(QPainter& painter, const Caption& caption) {
    if (!caption.shown || caption.text.isEmpty() || caption.box.isEmpty()) return;
    painter.save();
    const QFont font = captionPaintFont(caption, painter.device());
    painter.setFont(font);
    if (caption.outlineWidth > 0) {
        // The edge is drawn under the letters, which keep their own shape
        // (and colour emoji their colours) on top of it.
        painter.setClipRect(caption.box, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(captionOutlinePath(caption, font, painter.device()),
                           QPen(caption.outlineColor, 2.0 * caption.outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.setPen(caption.color);
    painter.drawText(caption.box, kCaptionFlags, caption.text);
    painter.restore();
}

void paintComposition(QPainter& painter, const Composition& composition, const QRect& area, const PictureMarks* marks) {
    const QPoint origin = Composition::kPictureArea.topLeft();
    const QRect inPictures =
        area.translated(-origin) & QRect(QPoint(0, 0), Composition::kPictureArea.size());
    const bool flatten = !inPictures.isEmpty() && paintsPixelForPixel(painter);
    if (flatten) {
        // The flattened pictures bring their own ground.
        for (const QRect& r : QRegion(area) - QRegion(inPictures.translated(origin))) painter.fillRect(r, Qt::white);
    } else {
        painter.fillRect(area, Qt::white);
    }

    if (!inPictures.isEmpty()) {
        // Pictures that paint nothing are left out; the marks, the view's
        // own, go where their layers put them and are never flattened.
        thread_local std::vector<const PlacedPicture*> shown;
        shown.clear();
        for (const PlacedPicture* p : composition.paintOrder())
            if (p->drawn()) shown.push_back(p);
        std::size_t flattenable = shown.size();
        if (marks && !marks->empty()) {
            for (const PlacedPicture* m : *marks)
                if (m->drawn()) shown.push_back(m);
            std::stable_sort(shown.begin(), shown.end(), PlacedPicture::below);
            const auto isMark = [&](const PlacedPicture* p) {
                return std::find(marks->begin(), marks->end(), p) != marks->end();
            };
            flattenable = static_cast<std::size_t>(std::find_if(shown.begin(), shown.end(), isMark) - shown.begin());
        }
        painter.save();
        painter.translate(origin);
        if (flatten) {
            composition.stackCache().paint(painter, shown, flattenable, inPictures);
        } else {
            for (const PlacedPicture* p : shown) p->paint(painter, inPictures);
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
