#include "composition/Renderer.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegion>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

int captionFlags(const Caption& caption) {
    return (caption.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap |
           Qt::TextForceLeftToRight;
}

// Whether the font draws its glyphs from outlines (TrueType's glyph
// locations, or a CFF font, whose maxp table is version 0.5). A colour emoji
// font of bitmaps has none: asking its engine for a glyph's path loads the
// glyph without its bitmap and keeps that empty glyph for every later
// drawing of it in the process, so emoji would vanish everywhere.
bool hasOutlines(const QRawFont& font) {
    if (!font.fontTable("loca").isEmpty()) return true;
    const QByteArray maxp = font.fontTable("maxp");
    return maxp.size() >= 4 && maxp.startsWith(QByteArray::fromRawData("\x00\x00\x50\x00", 4));
}

// The text as drawText lays it out: a line feed breaks the line, a
// carriage return or tab is a space.
QString textAsDrawn(QString text) {
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\t') c = u' ';
        else if (c == u'\n') c = QChar::LineSeparator;
    }
    return text;
}

// The outline of the caption's letters, laid out as drawText lays them,
// of those whose edge reaches into `shown`. Glyphs of bitmap fonts (colour
// emoji) get no edge: they keep their own colours on top of the others'
// edges.
QPainterPath captionOutlinePath(const Caption& caption, const QFont& font, QPaintDevice* device, const QRect& shown) {
    QTextLayout layout(textAsDrawn(caption.text), font, device);
    QTextOption option((caption.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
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
        // Lines below the box (and its edge) never show: the rest of the
        // text is neither laid out nor outlined.
        if (y >= caption.box.height() + caption.outlineWidth) break;
    }
    layout.endLayout();
    // The edge reaches its width (and a pixel of smoothing) beyond a glyph.
    const QRectF reach = QRectF(shown.translated(-caption.box.topLeft()))
                             .adjusted(-caption.outlineWidth - 1, -caption.outlineWidth - 1, caption.outlineWidth + 1,
                                       caption.outlineWidth + 1);
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        if (!hasOutlines(raw)) continue;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i) {
            const QPainterPath glyph = raw.pathForGlyph(glyphs[i]).translated(places[i]);
            if (glyph.controlPointRect().intersects(reach)) path.addPath(glyph);
        }
    }
    return path.translated(caption.box.topLeft());
}

// Changes whenever the installed fonts change (an application font added or
// removed), which may change the letters a caption's font gives.
unsigned fontsGeneration() {
    static std::atomic<unsigned> generation{0};
    static const bool watching = [] {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] { ++generation; });
        return true;
    }();
    (void)watching;
    return generation;
}

// The pixel format of the image `painter` paints on (for a widget, its
// window's), or Format_Invalid when it paints on anything else.
QImage::Format targetFormat(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    if (!target || engine->type() != QPaintEngine::Raster || target->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    return static_cast<const QImage*>(target)->format();
}

// True when `painter` puts an image's pixels onto its device one for one
// (moved by whole pixels, not scaled, not blended down) onto 32-bit pixels,
// where a kept image of what was painted blends exactly as painting it
// again would.
bool paintsPixelForPixel(const QPainter& painter) {
    const QTransform t = painter.combinedTransform();
    const QImage::Format format = targetFormat(painter);
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy()) &&
           painter.opacity() == 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
           (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) &&
           painter.device() && painter.device()->devicePixelRatio() == 1.0;
}

// The part of `box` that can show on `painter`'s device, in the painter's
// coordinates: a caption's box may reach far beyond the picture.
QRect shownPart(const QPainter& painter, const QRect& box) {
    const QPaintDevice* device = painter.device();
    bool invertible = false;
    const QTransform back = painter.combinedTransform().inverted(&invertible);
    if (!device || !invertible) return box;
    return box & back.mapRect(QRectF(0, 0, device->width(), device->height())).toAlignedRect();
}

std::atomic<bool (*)()> givenUpCheck{nullptr};

bool givenUp() {
    const auto check = givenUpCheck.load(std::memory_order_relaxed);
    return check && check();
}

// Whether the caption's text, wrapped, fits its box in `font` on `device`.
bool fitsBox(const Caption& caption, const QFont& font, QPaintDevice* device) {
    const QFontMetrics metrics(font, device);
    // Not one line fits at this size: no need to lay the text out.
    if (metrics.height() > caption.box.height()) return false;
    const QRect need = metrics.boundingRect(caption.box, captionFlags(caption), caption.text);
    return need.width() <= caption.box.width() && need.height() <= caption.box.height();
}

}  // namespace

void setPaintingGivenUp(bool (*check)()) { givenUpCheck = check; }

QFont captionPaintFont(const Caption& caption, QPaintDevice* device) {
    QFont font = caption.font;
    if (!caption.fit || caption.box.isEmpty()) return font;
    // The sizes tried are the font's own, then each a pixel or half a point
    // smaller, while above 1; the biggest that fits is the one, else 1.
    const bool inPixels = font.pixelSize() > 0;
    const qreal first = inPixels ? font.pixelSize() : font.pointSizeF();
    const qreal step = inPixels ? 1 : 0.5;
    const int sizes = std::max(0, static_cast<int>(std::ceil((first - 1) / step)));
    const auto sized = [&](int smaller) {
        QFont f = font;
        if (inPixels) f.setPixelSize(static_cast<int>(first) - smaller);
        else f.setPointSizeF(first - smaller * step);
        return f;
    };
    // Trying one size after the other finds the biggest that fits even
    // where a smaller size fits worse (a long word overflows the line at one
    // size and not at the next), but each try lays the whole text out. So
    // only a short text gets every size tried; a long one gets a few, then
    // sizes further and further down until one fits, then the range between
    // it and the last that did not is halved: a smaller size wraps the text
    // into no more room, near enough, and the size found fits while the one
    // above it does not.
    constexpr qsizetype kCharactersOneByOne = 10000;
    const qsizetype oneByOne = kCharactersOneByOne / std::max<qsizetype>(1, caption.text.size());
    int tooBig = -1, fits = sizes;  // `sizes` stands for the size of 1
    int jump = 1;
    for (int next = 0; next < sizes; next = tooBig + jump) {
        if (givenUp()) break;
        if (fitsBox(caption, sized(next), device)) {
            fits = next;
            break;
        }
        tooBig = next;
        if (next >= oneByOne) jump *= 2;
    }
    while (fits - tooBig > 1 && !givenUp()) {
        const int mid = tooBig + (fits - tooBig) / 2;
        if (fitsBox(caption, sized(mid), device)) fits = mid;
        else tooBig = mid;
    }
    if (fits < sizes) return sized(fits);
    if (inPixels) font.setPixelSize(1);
    else font.setPointSizeF(1);
    return font;
}

namespace {

// A caption laid out as QPainter::drawText lays out its rectangle, text
// wrapped at word boundaries, left to right: each line starts on a whole
// pixel, lines stop once the box is full, and the text is clipped to the box
// only when it overflows. Kept between frames, so a frame that leaves the
// caption as it was only draws its glyphs, and its outline is rasterised
// once instead of every frame.
struct LaidCaption {
    // What the layout depends on.
    QString text;
    QFont font;
    QRect box;
    bool fit = false;
    bool centred = false;
    int dpiX = 0, dpiY = 0;
    unsigned fonts = 0;

    QFont fitted;     // the size that fits, when asked to fit
    QFont paintFont;  // fitted, and resolved for the device
    QTextLayout layout;
    bool clip = false;

    // The outline's pixels over `outlineArea` (the part of the box that
    // showed), premultiplied by its coverage: blended over the canvas they
    // give what stroking the outline there gives.
    QImage outline;
    QRect outlineArea;
    QColor outlineColor;
    int outlineWidth = 0;

    bool matches(const Caption& c, const QPaintDevice* device) const {
        return text == c.text && box == c.box && fit == c.fit && centred == c.centred && dpiX == device->logicalDpiX() &&
               dpiY == device->logicalDpiY() && fonts == fontsGeneration() && font == c.font;
    }
};

void layOut(LaidCaption& laid, QPainter& painter, const Caption& caption) {
    QPaintDevice* device = painter.device();
    laid.text = caption.text;
    laid.font = caption.font;
    laid.box = caption.box;
    laid.fit = caption.fit;
    laid.centred = caption.centred;
    laid.dpiX = device->logicalDpiX();
    laid.dpiY = device->logicalDpiY();
    laid.fonts = fontsGeneration();
    painter.save();
    laid.fitted = captionPaintFont(caption, device);
    painter.setFont(laid.fitted);
    laid.paintFont = painter.font();
    painter.restore();

    laid.layout.setText(textAsDrawn(caption.text));
    laid.layout.setFont(laid.paintFont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(caption.centred ? Qt::AlignHCenter : Qt::AlignLeft);
    laid.layout.setTextOption(option);
    laid.layout.setCacheEnabled(true);
    const QRectF box(caption.box);
    const qreal leading = QFontMetricsF(laid.paintFont).leading();
    qreal height = -leading, width = 0;
    laid.layout.beginLayout();
    for (QTextLine line = laid.layout.createLine(); line.isValid(); line = laid.layout.createLine()) {
        line.setLineWidth(std::max<qreal>(0, box.width()));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= box.height() || givenUp()) break;
    }
    laid.layout.endLayout();
    laid.clip = !box.contains(QRectF(box.x(), box.y(), width, height));
    laid.outline = QImage();
}

// The caption's layout for `painter`'s device, from the few kept.
LaidCaption& laidCaption(QPainter& painter, const Caption& caption) {
    thread_local std::vector<std::unique_ptr<LaidCaption>> kept;
    // Both captions on the canvas and in a picture, and the few sayings a
    // batch of composed pictures takes its captions from.
    constexpr std::size_t kKept = 16;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& l) { return l->matches(caption, painter.device()); });
    if (it != kept.end()) {
        std::rotate(kept.begin(), it, it + 1);
    } else {
        if (kept.size() < kKept) kept.emplace_back(std::make_unique<LaidCaption>());
        std::rotate(kept.begin(), kept.end() - 1, kept.end());
        layOut(*kept.front(), painter, caption);
        // Laid out only in part: never found again (no device has that dpi).
        if (givenUp()) kept.front()->dpiX = -1;
    }
    return *kept.front();
}

// drawText lays out and draws some texts in ways the kept layout does not
// follow: those it draws itself.
bool laysOutItself(const Caption& caption) {
    const QFont& f = caption.font;
    return f.underline() || f.strikeOut() || f.overline() || caption.text.contains(QChar(0x9c));
}

QPen outlinePen(const Caption& caption) {
    return QPen(caption.outlineColor, 2.0 * caption.outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void makeOutline(LaidCaption& laid, const Caption& caption, QPaintDevice* device, const QRect& area) {
    laid.outlineColor = caption.outlineColor;
    laid.outlineWidth = caption.outlineWidth;
    laid.outlineArea = area;
    laid.outline = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    laid.outline.fill(Qt::transparent);
    QPainter painter(&laid.outline);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-area.topLeft());
    painter.strokePath(captionOutlinePath(caption, laid.fitted, device, area), outlinePen(caption));
}

// Glyphs without outlines (colour emoji) are kept by the paint engine as
// images of the size they show at, whatever that size: at a huge scale one
// emoji takes seconds and hundreds of megabytes. Beyond this many device
// pixels to the em they are drawn this big and stretched.
constexpr qreal kLargestGlyphImage = 2048;

// The scale `painter` draws at: device pixels to one of its own.
qreal deviceScale(const QPainter& painter) {
    const QTransform t = painter.combinedTransform();
    return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

bool tooBigToKeep(const QGlyphRun& run, qreal scale) {
    const QRawFont raw = run.rawFont();
    return raw.pixelSize() * scale > kLargestGlyphImage && !hasOutlines(raw);
}

// Draws `line` at `at`; its glyphs too big for the engine to keep are drawn
// at the largest size kept and stretched, for as much of them as `shown`.
// `scale` is the painter's.
void drawLine(QPainter& painter, const QTextLine& line, QPointF at, const QRect& shown, qreal scale) {
    const QList<QGlyphRun> runs = line.glyphRuns();
    if (std::none_of(runs.begin(), runs.end(), [&](const QGlyphRun& r) { return tooBigToKeep(r, scale); })) {
        line.draw(&painter, at);
        return;
    }
    for (const QGlyphRun& run : runs) {
        if (!tooBigToKeep(run, scale)) {
            painter.drawGlyphRun(at, run);
            continue;
        }
        const QRectF part = run.boundingRect().translated(at) & QRectF(shown);
        if (part.isEmpty()) continue;
        const qreal kept = kLargestGlyphImage / run.rawFont().pixelSize();
        QImage image((part.size() * kept).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setPen(painter.pen());
        p.scale(kept, kept);
        p.translate(-part.topLeft());
        p.drawGlyphRun(at, run);
        p.end();
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(part, image);
        painter.restore();
    }
}

}  // namespace

void paintCaption(QPainter& painter, const Caption& caption) {
    if (!caption.shown || caption.text.isEmpty() || caption.box.isEmpty()) return;
    if (laysOutItself(caption)) {
        painter.save();
        const QFont font = captionPaintFont(caption, painter.device());
        painter.setFont(font);
        if (caption.outlineWidth > 0) {
            painter.setClipRect(caption.box, Qt::IntersectClip);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.strokePath(captionOutlinePath(caption, font, painter.device(), shownPart(painter, caption.box)),
                               outlinePen(caption));
        }
        painter.setPen(caption.color);
        painter.drawText(caption.box, captionFlags(caption), caption.text);
        painter.restore();
        return;
    }
    LaidCaption& laid = laidCaption(painter, caption);
    // What lies outside the device is neither outlined nor drawn.
    const QRect shown = shownPart(painter, caption.box);
    if (shown.isEmpty()) return;
    painter.save();
    bool clip = laid.clip;
    if (caption.outlineWidth > 0) {
        // The edge is drawn under the letters, which keep their own shape
        // (and colour emoji their colours) on top of it; the letters are cut
        // at the box as the edge is.
        painter.setClipRect(caption.box, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        clip = false;
        if (paintsPixelForPixel(painter)) {
            if (laid.outline.isNull() || laid.outlineColor != caption.outlineColor ||
                laid.outlineWidth != caption.outlineWidth || !laid.outlineArea.contains(shown))
                makeOutline(laid, caption, painter.device(), shown);
            painter.drawImage(laid.outlineArea.topLeft(), laid.outline);
        } else {
            painter.strokePath(captionOutlinePath(caption, laid.fitted, painter.device(), shown), outlinePen(caption));
        }
    }
    if (clip) painter.setClipRect(caption.box, Qt::IntersectClip);
    painter.setPen(caption.color);
    const QPointF at(caption.box.topLeft());
    // Glyphs too big to keep are looked for only where the font shows big.
    const qreal scale = deviceScale(painter);
    const bool huge = (QFontInfo(laid.paintFont).pixelSize() + 1) * scale > kLargestGlyphImage;
    for (int i = 0; i < laid.layout.lineCount(); ++i) {
        // A line's glyphs may reach a line's height beyond it (accents,
        // emoji): lines further from what shows are left out.
        if (givenUp()) break;
        const QTextLine line = laid.layout.lineAt(i);
        const QRectF reach = line.rect().translated(at).adjusted(0, -line.height(), 0, line.height());
        if (reach.bottom() < shown.top() || reach.top() > shown.bottom() + 1) continue;
        if (huge) drawLine(painter, line, at, shown, scale);
        else line.draw(&painter, at);
    }
    painter.restore();
}

namespace {

// Paints `area` of the canvas from the kept still frame when the frame
// shows what the last one showed; false when it must be painted anew.
// `painter` paints pixel for pixel.
bool paintStill(QPainter& painter, const Composition& composition, const QRect& area, RenderCache& cache) {
    // The canvas and the picture area, which starts a pixel before it.
    const QRect whole = QRect(0, 0, Composition::kCanvasSide, Composition::kCanvasSide) | Composition::kPictureArea;
    StillFrame& still = cache.still;
    if (still.making || !whole.contains(area)) return false;
    const QImage::Format format = targetFormat(painter);

    thread_local StillFrame::Key key;
    key.pictures.clear();
    for (const PlacedPicture* p : composition.paintOrder())
        if (p->drawn()) key.pictures.push_back(p->stamp());
    key.captions.clear();
    for (int i = 0; i < Composition::kCaptionCount; ++i) key.captions.push_back(composition.caption(i));
    key.format = format;
    key.dpiX = painter.device()->logicalDpiX();
    key.dpiY = painter.device()->logicalDpiY();
    key.hints = painter.renderHints();
    key.fonts = fontsGeneration();

    if (!still.image.isNull() && key == still.shown) {
        painter.drawImage(area.topLeft(), still.image, area.translated(-whole.topLeft()));
        return true;
    }
    if (!(key == still.last)) {
        still.last = key;
        return false;
    }
    // The same as the last frame: kept from now on, painted as any frame
    // is, at the device's resolution so that the captions' letters match.
    QImage image(whole.size(), format);
    image.setDotsPerMeterX(qRound(key.dpiX / 0.0254));
    image.setDotsPerMeterY(qRound(key.dpiY / 0.0254));
    if (image.logicalDpiX() != key.dpiX || image.logicalDpiY() != key.dpiY) return false;
    {
        QPainter p(&image);
        p.setRenderHints(key.hints);
        p.translate(-whole.topLeft());
        still.making = true;
        paintComposition(p, composition, whole, nullptr, &cache);
        still.making = false;
    }
    still.image = std::move(image);
    still.shown = key;
    painter.drawImage(area.topLeft(), still.image, area.translated(-whole.topLeft()));
    return true;
}

}  // namespace

void paintComposition(QPainter& painter, const Composition& composition, const QRect& area, const PictureMarks* marks,
                      RenderCache* cache) {
    // The kept images blend as painting again would only pixel for pixel.
    const bool pixelForPixel = cache && paintsPixelForPixel(painter);
    const bool anyMark =
        marks && std::any_of(marks->begin(), marks->end(), [](const PlacedPicture* m) { return m->drawn(); });
    if (pixelForPixel && !anyMark && paintStill(painter, composition, area, *cache)) return;

    const QPoint origin = Composition::kPictureArea.topLeft();
    const QRect inPictures =
        area.translated(-origin) & QRect(QPoint(0, 0), Composition::kPictureArea.size());
    const bool flatten = !inPictures.isEmpty() && pixelForPixel;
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
            cache->stack.paint(painter, shown, flattenable, inPictures);
        } else {
            for (const PlacedPicture* p : shown) {
                if (givenUp()) break;
                p->paint(painter, inPictures);
            }
        }
        painter.restore();
    }

    for (int i = 0; i < Composition::kCaptionCount; ++i) {
        const Caption& c = composition.caption(i);
        if (c.shown && c.box.intersects(area)) paintCaption(painter, c);
    }
}

QImage renderComposition(const Composition& composition, QSize size, const PictureMarks* marks, RenderCache* cache) {
    if (size.isEmpty()) return {};
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int side = Composition::kCanvasSide;
    if (size != QSize(side, side)) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(double(size.width()) / side, double(size.height()) / side);
    }
    paintComposition(painter, composition, QRect(0, 0, side, side), marks, cache);
    painter.end();
    return image;
}
