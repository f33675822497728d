#include "composition/Renderer.h"

#include "composition/GlyphOutlines.h"
#include "composition/MemoryBudget.h"
#include "composition/WideOutline.h"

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
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MUGSMITH_BLEND_AVX2 1
#endif
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int captionFlags(const Caption& caption) {
    return (caption.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap |
           Qt::TextForceLeftToRight;
}

// The outline of the glyphs of `layout` (drawn at `at`) whose edge of
// `width` reaches into `shown`. Glyphs of bitmap fonts (colour emoji) get no
// edge: they keep their own colours on top of the others' edges.
QPainterPath layoutOutlinePath(const QTextLayout& layout, QPointF at, int width, const QRect& shown) {
    // The edge reaches its width (and a pixel of smoothing) beyond a glyph.
    const QRectF reach = QRectF(shown).translated(-at).adjusted(-width - 1, -width - 1, width + 1, width + 1);
    QPainterPath path;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const glyphoutlines::FontKey key = glyphoutlines::fontKey(raw);
        if (!key.hasOutlines) continue;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> places = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < places.size(); ++i) {
            const QPainterPath glyph = glyphoutlines::glyphPath(raw, key, glyphs[i]).translated(places[i]);
            if (glyph.controlPointRect().intersects(reach)) path.addPath(glyph);
        }
    }
    return path.translated(at);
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
// of those whose edge reaches into `shown`.
QPainterPath captionOutlinePath(const Caption& caption, const QFont& font, QPaintDevice* device, const QRect& shown) {
    QTextLayout layout(textAsDrawn(caption.text), font, device);
    QTextOption option((caption.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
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
    return layoutOutlinePath(layout, caption.box.topLeft(), caption.outlineWidth, shown);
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

// Lays `layout` (its text and font set) out as drawText lays out a box of
// `box`'s size: wrapped at word boundaries, left to right, each line on a
// whole pixel, until the box is full (or the work is given up). Gives the size the lines laid out
// take, and whether text was left over.
QSizeF layOutLines(QTextLayout& layout, const QSizeF& box, Qt::Alignment alignment, bool* leftOver = nullptr) {
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(alignment);
    // Design metrics: the advances a font engine gives at hinted sizes
    // depend on which of its glyphs it has drawn before, and a picture must
    // not.
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const qreal leading = QFontMetricsF(layout.font()).leading();
    qreal height = -leading, width = 0;
    bool left = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(0, box.width()));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= box.height() || givenUp()) {
            left = line.textStart() + line.textLength() < layout.text().size();
            break;
        }
    }
    layout.endLayout();
    if (leftOver) *leftOver = left;
    return {width, height};
}

// Whether the caption's text, wrapped, fits its box in `font` on `device`.
bool fitsBox(const Caption& caption, const QFont& font, QPaintDevice* device) {
    // Not one line fits at this size: no need to lay the text out.
    if (QFontMetrics(font, device).height() > caption.box.height()) return false;
    QTextLayout layout(textAsDrawn(caption.text), font, device);
    bool leftOver = false;
    const QSizeF need = layOutLines(layout, caption.box.size(), Qt::AlignLeft, &leftOver);
    return !leftOver && std::ceil(need.width()) <= caption.box.width() && std::ceil(need.height()) <= caption.box.height();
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

    // The outline's coverage on the device, merged from the glyphs' edges
    // over `outlineTouched`, for the outline width, transform and device
    // size of `outlineKey`: a frame that draws the caption again as it was
    // only blends it.
    QImage outlineCoverage;
    QRect outlineTouched;
    std::array<qreal, 6> outlineKey{};

    // What this caption is charged with among the kept captions' bytes.
    std::int64_t charged = 0;

    LaidCaption() = default;
    LaidCaption(const LaidCaption&) = delete;
    LaidCaption& operator=(const LaidCaption&) = delete;
    ~LaidCaption();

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
    const QRectF box(caption.box);
    const QSizeF need = layOutLines(laid.layout, box.size(), caption.centred ? Qt::AlignHCenter : Qt::AlignLeft);
    const qreal width = need.width(), height = need.height();
    laid.clip = !box.contains(QRectF(box.x(), box.y(), width, height));
    laid.outlineCoverage = QImage();
}

// What the laid-out captions kept by every thread hold together. Each
// thread keeps its own few; the bytes are counted for all of them, within
// half the share of memory kept for captions (the glyph outlines take the
// other half).
std::atomic<std::int64_t> captionBytesHeld{0};

std::int64_t keptCaptionLimit() { return memory::shareOf(memory::Share::Glyphs) / 2; }

LaidCaption::~LaidCaption() { captionBytesHeld -= charged; }

// What `laid` holds: its text, its layout's glyphs (about 64 bytes a
// character), its outline's coverage, and the rest.
std::int64_t bytesHeld(const LaidCaption& laid) {
    return 1024 + std::int64_t(laid.text.size()) * (2 + 64) + laid.outlineCoverage.sizeInBytes();
}

thread_local std::vector<std::unique_ptr<LaidCaption>> keptCaptions;

// Charges the front caption with what it holds now, then lets go of this
// thread's least recently used ones (the front one last) while all threads'
// together hold more than their share.
void chargeKeptCaptions() {
    std::vector<std::unique_ptr<LaidCaption>>& kept = keptCaptions;
    if (kept.empty()) return;
    LaidCaption& front = *kept.front();
    const std::int64_t now = bytesHeld(front);
    captionBytesHeld += now - front.charged;
    front.charged = now;
    while (!kept.empty() && captionBytesHeld.load() > keptCaptionLimit()) kept.pop_back();
}

// The caption's layout for `painter`'s device, from the few kept.
LaidCaption& laidCaption(QPainter& painter, const Caption& caption) {
    std::vector<std::unique_ptr<LaidCaption>>& kept = keptCaptions;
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

// x times a (0..255) on each of the four channels at once.
inline quint32 byteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// An opaque `colour` over `to` by the coverage `a`, each channel
// (colour * a + to * (255 - a)) / 255 rounded once: as the four- and
// eight-at-a-time blends compute it.
inline quint32 blendOpaque(quint32 to, quint32 colour, quint32 a) {
    const quint32 b = 255 - a;
    quint32 lo = (colour & 0xff00ff) * a + (to & 0xff00ff) * b + 0x800080;
    lo = ((lo + ((lo >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
    quint32 hi = ((colour >> 8) & 0xff00ff) * a + ((to >> 8) & 0xff00ff) * b + 0x800080;
    hi = (hi + ((hi >> 8) & 0xff00ff)) & 0xff00ff00;
    return hi | lo;
}

#if defined(__SSE2__)
// t / 255 on 16-bit lanes holding t + 128, rounded as blendOpaque rounds.
inline __m128i div255(__m128i t) { return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8); }

// x * a / 255 on 16-bit lanes, rounded as byteMul rounds.
inline __m128i mulDiv255(__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Blends `colour` by the coverage `c` over `to`, four pixels at a time, as
// the one-by-one blends do (an opaque colour as blendOpaque unless
// `roundedTwice`, another as byteMul); gives how many it blended.
inline int blendFour(quint32* to, const uchar* c, quint32 colour, int n, bool roundedTwice) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i all = _mm_set1_epi16(255);
    // Where the colour is opaque a fully covered pixel simply takes it.
    const bool opaque = (colour >> 24) == 0xff;
    const __m128i solid = _mm_set1_epi32(static_cast<int>(colour));
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xff));
    int col = 0;
    for (; col + 4 <= n; col += 4) {
        // Sixteen clear or (in an opaque colour) fully covered pixels at once.
        if ((col & 15) == 0 && col + 16 <= n) {
            const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + col));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero)) == 0xffff) {
                col += 12;
                continue;
            }
            if (opaque && _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, ones)) == 0xffff) {
                for (int k = 0; k < 16; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col + k), solid);
                col += 12;
                continue;
            }
        }
        std::uint32_t four;
        std::memcpy(&four, c + col, 4);
        if (four == 0) continue;
        if (opaque && four == 0xffffffffu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col), solid);
            continue;
        }
        // Each pixel's coverage over its four channels.
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);  // a0..a3 as 16 bit
        const __m128i a32 = _mm_unpacklo_epi16(a8, a8);                                         // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i aLow = _mm_unpacklo_epi32(a32, a32), aHigh = _mm_unpackhi_epi32(a32, a32);
        if (opaque && !roundedTwice) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + col));
            const __m128i half = _mm_set1_epi16(0x80);
            const __m128i tLow = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(colour16, aLow), half),
                                               _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(all, aLow)));
            const __m128i tHigh = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(colour16, aHigh), half),
                                                _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(all, aHigh)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col), _mm_packus_epi16(div255(tLow), div255(tHigh)));
            continue;
        }
        const __m128i sLow = mulDiv255(colour16, aLow), sHigh = mulDiv255(colour16, aHigh);
        // 255 minus each source pixel's alpha, over its channels.
        const __m128i invLow = _mm_sub_epi16(all, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLow, 0xFF), 0xFF));
        const __m128i invHigh = _mm_sub_epi16(all, _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHigh, 0xFF), 0xFF));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + col));
        const __m128i dLow = mulDiv255(_mm_unpacklo_epi8(d, zero), invLow);
        const __m128i dHigh = mulDiv255(_mm_unpackhi_epi8(d, zero), invHigh);
        const __m128i out = _mm_packus_epi16(_mm_add_epi16(sLow, dLow), _mm_add_epi16(sHigh, dHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col), out);
    }
    return col;
}
#endif

#if defined(MUGSMITH_BLEND_AVX2)
// t / 255 on 16-bit lanes holding t + 128, rounded as blendOpaque rounds.
__attribute__((target("avx2"))) inline __m256i div255Wide(__m256i t) {
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// x * a / 255 on 16-bit lanes, rounded as byteMul rounds.
__attribute__((target("avx2"))) inline __m256i mulDiv255Wide(__m256i x, __m256i a) {
    const __m256i t = _mm256_mullo_epi16(x, a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// blendFour eight pixels at a time, on processors that can: the same
// arithmetic, so the same pixels.
__attribute__((target("avx2"))) int blendEight(quint32* to, const uchar* c, quint32 colour, int n, bool roundedTwice) {
    const __m256i colour16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
    const __m256i all = _mm256_set1_epi16(255);
    const bool opaque = (colour >> 24) == 0xff;
    const __m256i solid = _mm256_set1_epi32(static_cast<int>(colour));
    int col = 0;
    for (; col + 8 <= n; col += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, c + col, 8);
        if (eight == 0) continue;
        if (opaque && eight == ~std::uint64_t(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + col), solid);
            continue;
        }
        // Each pixel's coverage over its four channels, pixels 0-3 and 4-7.
        const __m128i a = _mm_cvtsi64_si128(static_cast<long long>(eight));
        const __m128i a2 = _mm_unpacklo_epi8(a, a);  // a0 a0 a1 a1 ... a7 a7
        const __m256i aLow = _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(a2, a2));
        const __m256i aHigh = _mm256_cvtepu8_epi16(_mm_unpackhi_epi16(a2, a2));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + col));
        const __m256i dLow16 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d));
        const __m256i dHigh16 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d, 1));
        __m256i outLow, outHigh;
        if (opaque && !roundedTwice) {
            const __m256i half = _mm256_set1_epi16(0x80);
            outLow = div255Wide(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(colour16, aLow), half),
                                                 _mm256_mullo_epi16(dLow16, _mm256_sub_epi16(all, aLow))));
            outHigh = div255Wide(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(colour16, aHigh), half),
                                                  _mm256_mullo_epi16(dHigh16, _mm256_sub_epi16(all, aHigh))));
        } else {
            const __m256i sLow = mulDiv255Wide(colour16, aLow), sHigh = mulDiv255Wide(colour16, aHigh);
            const __m256i invLow = _mm256_sub_epi16(all, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sLow, 0xFF), 0xFF));
            const __m256i invHigh =
                _mm256_sub_epi16(all, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sHigh, 0xFF), 0xFF));
            outLow = _mm256_add_epi16(sLow, mulDiv255Wide(dLow16, invLow));
            outHigh = _mm256_add_epi16(sHigh, mulDiv255Wide(dHigh16, invHigh));
        }
        // Packing goes by 128-bit halves: put pixels 0-3 before 4-7 again.
        const __m256i packed = _mm256_packus_epi16(outLow, outHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + col), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return col;
}

const bool blendsEight = [] {
    __builtin_cpu_init();  // this may run before the run-time's own start-up code
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Blends `colour` by the coverage `c` over the `n` pixels from `to`. An
// opaque colour is rounded once per channel unless `roundedTwice`: then,
// as the paint engine blends its glyph images, colour and pixel are each
// scaled and rounded, then added.
void blendRow(quint32* __restrict to, const uchar* __restrict c, quint32 colour, int n, bool roundedTwice = false) {
    int col = 0;
#if defined(MUGSMITH_BLEND_AVX2)
    if (blendsEight) col = blendEight(to, c, colour, n, roundedTwice);
#endif
#if defined(__SSE2__)
    col += blendFour(to + col, c + col, colour, n - col, roundedTwice);
#endif
    if ((colour >> 24) == 0xff && !roundedTwice) {
        for (; col < n; ++col)
            if (c[col]) to[col] = blendOpaque(to[col], colour, c[col]);
    }
    for (; col < n; ++col) {
        const quint32 source = byteMul(colour, c[col]);
        to[col] = source + byteMul(to[col], 255 - (source >> 24));
    }
}

// A glyph's kept image (its edge or the letter itself) and the device pixel
// its top left goes to.
struct PlacedGlyph {
    std::shared_ptr<const glyphoutlines::Outline> image;
    QPoint corner;
};

// One glyph's edge to merge: `rows` rows of `n` bytes from `from` (rows
// `fromStride` apart) into `to`.
struct MergedPart {
    const uchar* from;
    qsizetype fromStride;
    uchar* to;
    int rows, n;
};

// Merges `parts` into rows `toStride` apart, keeping the most of each byte.
void mergeParts(const std::vector<MergedPart>& parts, qsizetype toStride) {
    for (const MergedPart& p : parts) {
        const uchar* from = p.from;
        uchar* to = p.to;
        for (int row = 0; row < p.rows; ++row, from += p.fromStride, to += toStride) {
            int col = 0;
#if defined(__SSE2__)
            for (; col + 16 <= p.n; col += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + col));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + col));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col), _mm_max_epu8(a, b));
            }
#endif
            for (; col < p.n; ++col) to[col] = std::max(to[col], from[col]);
        }
    }
}

#if defined(MUGSMITH_BLEND_AVX2)
// mergeParts 32 bytes at a time.
__attribute__((target("avx2"))) void mergePartsWide(const std::vector<MergedPart>& parts, qsizetype toStride) {
    for (const MergedPart& p : parts) {
        const uchar* from = p.from;
        uchar* to = p.to;
        for (int row = 0; row < p.rows; ++row, from += p.fromStride, to += toStride) {
            int col = 0;
            for (; col + 32 <= p.n; col += 32) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + col));
                const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + col));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + col), _mm256_max_epu8(a, b));
            }
            for (; col + 16 <= p.n; col += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + col));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + col));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + col), _mm_max_epu8(a, b));
            }
            for (; col < p.n; ++col) to[col] = std::max(to[col], from[col]);
        }
    }
}
#endif

// Calls `each(raw, key, glyph, place)` (place in the caption's
// coordinates) for the glyphs with outlines on the lines of `laid` whose
// outline may reach into `shown`, until the picture is given up.
template <class Each>
void forOutlinedGlyphs(const LaidCaption& laid, const Caption& caption, const QRect& shown, Each each) {
    const QPointF at(caption.box.topLeft());
    for (int i = 0; i < laid.layout.lineCount() && !givenUp(); ++i) {
        const QTextLine line = laid.layout.lineAt(i);
        // A line's glyphs and their edge may reach a line's height beyond it.
        const QRectF reach = line.rect().translated(at).adjusted(0, -line.height() - caption.outlineWidth, 0,
                                                                 line.height() + caption.outlineWidth);
        if (reach.bottom() < shown.top() || reach.top() > shown.bottom() + 1) continue;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const glyphoutlines::FontKey key = glyphoutlines::fontKey(raw);
            if (!key.hasOutlines) continue;
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> places = run.positions();
            // A wide edge of a big glyph takes tens of milliseconds: a picture
            // given up stops between glyphs, not only between lines.
            for (qsizetype g = 0; g < glyphs.size() && g < places.size() && !givenUp(); ++g)
                each(raw, key, glyphs[g], at + places[g]);
        }
    }
}

// Merges the edges of the glyphs of `laid` that reach into `shown` over
// `full` (device pixels) into the caption's kept coverage.
void mergeOutline(LaidCaption& laid, const Caption& caption, const QTransform& t, const QRect& full, const QRect& shown) {
    const qreal scale = t.m11();
    const qreal width = caption.outlineWidth * scale;
    const bool filled = caption.color.alpha() == 255;
    // The glyphs' edges and where they go, then their coverage merged over
    // the part they touch, blended once.
    thread_local std::vector<PlacedGlyph> placed;
    placed.clear();
    QRect touched;
    forOutlinedGlyphs(laid, caption, shown,
                      [&](const QRawFont& raw, const glyphoutlines::FontKey& key, quint32 glyph, QPointF place) {
                          const QPointF p = t.map(place);
                          int x = static_cast<int>(std::floor(p.x())), y = static_cast<int>(std::floor(p.y()));
                          int qx = static_cast<int>(std::lround((p.x() - x) * 4));
                          int qy = static_cast<int>(std::lround((p.y() - y) * 4));
                          if (qx == 4) ++x, qx = 0;
                          if (qy == 4) ++y, qy = 0;
                          auto edge = glyphoutlines::outline(raw, key, glyph, scale, width, qx, qy, filled);
                          if (edge->coverage.isNull()) return;
                          const QPoint corner = edge->offset + QPoint(x, y);
                          const QRect part = QRect(corner, edge->coverage.size()) & full;
                          if (part.isEmpty()) return;
                          touched |= part;
                          placed.push_back({std::move(edge), corner});
                      });
    laid.outlineTouched = touched;
    if (touched.isEmpty()) return;
    // The merged coverage reaches 16 beyond what shows, where the glyphs'
    // rows of whole 16s may end.
    const QRect merged = touched.adjusted(0, 0, 16, 0);
    QImage& coverage = laid.outlineCoverage;
    coverage = QImage(merged.size(), QImage::Format_Alpha8);
    coverage.fill(0);
    uchar* const into = coverage.bits();
    const qsizetype intoStride = coverage.bytesPerLine();
    thread_local std::vector<MergedPart> parts;
    parts.clear();
    for (const PlacedGlyph& g : placed) {
        const QRect part = QRect(g.corner, g.image->coverage.size()) & merged;
        if (part.isEmpty()) continue;
        parts.push_back({g.image->coverage.constBits() + (part.top() - g.corner.y()) * g.image->coverage.bytesPerLine() +
                             (part.left() - g.corner.x()),
                         g.image->coverage.bytesPerLine(),
                         into + (part.top() - touched.top()) * intoStride + (part.left() - touched.left()), part.height(),
                         part.width()});
    }
#if defined(MUGSMITH_BLEND_AVX2)
    if (blendsEight) mergePartsWide(parts, intoStride);
    else
#endif
        mergeParts(parts, intoStride);
    placed.clear();
}

// Outlines at least this wide (device pixels) are drawn from the distance
// to the letters: stroking each glyph costs its width squared, and a wide
// outline of a long caption strokes thousands.
constexpr qreal kWideOutline = 8;

// The caption's outline from the distance to its letters' shapes, over
// `full` (device pixels), for the glyphs of `laid` whose edge reaches into
// `shown`.
void mergeWideOutline(LaidCaption& laid, const Caption& caption, const QTransform& t, const QRect& full, const QRect& shown) {
    const qreal width = caption.outlineWidth * t.m11();
    const QRectF reach = QRectF(full).adjusted(-width - 2, -width - 2, width + 2, width + 2);
    std::vector<QPainterPath> shapes;
    laid.outlineTouched = QRect();
    laid.outlineCoverage = QImage();
    forOutlinedGlyphs(laid, caption, shown,
                      [&](const QRawFont& raw, const glyphoutlines::FontKey& key, quint32 glyph, QPointF place) {
                          QPainterPath shape = t.map(glyphoutlines::glyphPath(raw, key, glyph).translated(place));
                          if (!shape.isEmpty() && shape.controlPointRect().intersects(reach))
                              shapes.push_back(std::move(shape));
                      });
    if (shapes.empty() || givenUp()) return;
    laid.outlineCoverage = wideoutline::coverageWithin(shapes, width, full, &givenUp);
    if (!laid.outlineCoverage.isNull()) laid.outlineTouched = full;
}

// Draws the caption's outline onto the image `painter` paints on from the
// glyphs' kept outlines, each glyph's edge where `laid` places the glyph:
// their coverage is merged (the most of any glyph's, whatever their order)
// and blended once in the outline's colour, within `blended` (device
// pixels, set where it is drawn). False, drawing nothing, where the painter
// paints otherwise than straight onto 32-bit pixels at a scale.
bool drawKeptOutline(QPainter& painter, const Caption& caption, LaidCaption& laid, const QRect& shown,
                     QRect* blended) {
    QPaintDevice* device = painter.device();
    const QPaintEngine* engine = painter.paintEngine();
    if (!device || device->devType() != QInternal::Image || !engine || engine->type() != QPaintEngine::Raster ||
        engine->paintDevice() != device)
        return false;
    auto* image = static_cast<QImage*>(device);
    const QTransform t = painter.combinedTransform();
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0 || t.type() > QTransform::TxScale || t.m11() <= 0 || t.m11() != t.m22() ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QRect full = t.mapRect(QRectF(caption.box)).toRect() & image->rect();
    QRect area = full;
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        if (clip.rectCount() > 1) return false;
        area &= t.mapRect(QRectF(clip.boundingRect())).toRect();
    }
    *blended = area;
    if (area.isEmpty()) return true;

    const std::array<qreal, 6> key{qreal(caption.outlineWidth), t.m11(), t.dx(), t.dy(), qreal(image->width()),
                                   qreal(image->height())};
    if (laid.outlineCoverage.isNull() || laid.outlineKey != key) {
        // Letters seen through stay clear of the outline a distance would
        // lay under their middles too.
        if (caption.outlineWidth * t.m11() >= kWideOutline && caption.color.alpha() == 255)
            mergeWideOutline(laid, caption, t, full, shown);
        else
            mergeOutline(laid, caption, t, full, shown);
        laid.outlineKey = key;
        // Merged only in part: the picture is thrown away, and so is that.
        if (givenUp()) {
            laid.outlineCoverage = QImage();
            return true;
        }
    }
    const QRect touched = laid.outlineTouched & area;
    if (touched.isEmpty() || laid.outlineCoverage.isNull()) return true;
    const QImage& coverage = laid.outlineCoverage;
    const QPoint from = touched.topLeft() - laid.outlineTouched.topLeft();
    const quint32 colour = qPremultiply(caption.outlineColor.rgba());
    const uchar* const coverageBits = coverage.constBits();
    const qsizetype coverageStride = coverage.bytesPerLine();
    uchar* const imageBits = image->bits();
    const qsizetype imageStride = image->bytesPerLine();
    for (int row = 0; row < touched.height(); ++row)
        blendRow(reinterpret_cast<quint32*>(imageBits + (touched.top() + row) * imageStride) + touched.left(),
                 coverageBits + (from.y() + row) * coverageStride + from.x(), colour, touched.width());
    return true;
}

// Glyph images of fonts this big and over are not kept by the paint
// engine: it fills their outlines instead.
constexpr qreal kLargestKeptLetter = 64;

// Draws the caption's letters as the paint engine draws them, from its own
// glyph images kept with the outlines, onto the image `painter` paints on,
// within `area` (device pixels): the same pixels, without the engine's
// work per text. False, drawing nothing, where the engine would draw
// otherwise than in an opaque colour from smoothed glyph images placed by
// whole pixels.
bool drawKeptLetters(QPainter& painter, const Caption& caption, const LaidCaption& laid, const QRect& area,
                     const QRect& shown) {
    const QTransform t = painter.combinedTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
        caption.color.alpha() != 255 || !painter.testRenderHint(QPainter::TextAntialiasing) ||
        painter.testRenderHint(QPainter::VerticalSubpixelPositioning) ||
        (laid.paintFont.styleStrategy() & QFont::NoAntialias) ||
        (laid.paintFont.stretch() != QFont::AnyStretch && laid.paintFont.stretch() != QFont::Unstretched))
        return false;
    const QPointF at(caption.box.topLeft());
    thread_local std::vector<PlacedGlyph> placed;
    placed.clear();
    for (int i = 0; i < laid.layout.lineCount(); ++i) {
        if (givenUp()) return true;
        const QTextLine line = laid.layout.lineAt(i);
        const QRectF reach = line.rect().translated(at).adjusted(0, -line.height(), 0, line.height());
        if (reach.bottom() < shown.top() || reach.top() > shown.bottom() + 1) continue;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const glyphoutlines::FontKey key = glyphoutlines::fontKey(raw);
            if (!key.hasOutlines || raw.pixelSize() >= kLargestKeptLetter ||
                raw.hintingPreference() != QFont::PreferDefaultHinting) {
                placed.clear();
                return false;
            }
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> places = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < places.size(); ++g) {
                const QPointF p = t.map(at + places[g]);
                // Where the engine puts a glyph: by whole pixels, across from
                // the one its left lies in, down to the nearest.
                const int x = static_cast<int>(std::floor(p.x())), y = qRound(p.y());
                auto letter = glyphoutlines::letter(raw, key, glyphs[g], static_cast<int>(std::lround((p.x() - x) * 64)),
                                                    static_cast<int>(std::lround((p.y() - y) * 64)));
                if (letter->coverage.isNull()) continue;
                const QPoint corner = letter->offset + QPoint(x, y);
                if (!QRect(corner, letter->coverage.size()).intersects(area)) continue;
                placed.push_back({std::move(letter), corner});
            }
        }
    }
    auto* image = static_cast<QImage*>(painter.device());
    uchar* const imageBits = image->bits();
    const qsizetype imageStride = image->bytesPerLine();
    const quint32 colour = qPremultiply(caption.color.rgba());
    // One after the other, as the engine blends them where they overlap.
    for (const PlacedGlyph& l : placed) {
        const QImage& c = l.image->coverage;
        const QRect part = QRect(l.corner, c.size()) & area;
        for (int row = part.top(); row <= part.bottom(); ++row)
            blendRow(reinterpret_cast<quint32*>(imageBits + row * imageStride) + part.left(),
                     c.constScanLine(row - l.corner.y()) + (part.left() - l.corner.x()), colour, part.width(), true);
    }
    placed.clear();
    return true;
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
    return raw.pixelSize() * scale > kLargestGlyphImage && !glyphoutlines::fontKey(raw).hasOutlines;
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

std::int64_t keptCaptionBytes() { return captionBytesHeld.load(); }
std::int64_t keptCaptionByteLimit() { return keptCaptionLimit(); }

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
    // Once drawn (its outline merged), it is charged with what it holds.
    const struct Charging {
        ~Charging() { chargeKeptCaptions(); }
    } charging;
    // What lies outside the device is neither outlined nor drawn.
    const QRect shown = shownPart(painter, caption.box);
    if (shown.isEmpty()) return;
    painter.save();
    bool clip = laid.clip;
    if (caption.outlineWidth > 0) {
        // The edge is drawn under the letters, which keep their own shape
        // (and colour emoji their colours) on top of it; the letters are cut
        // at the box as the edge is. The kept edge is cut at the box as it
        // is blended, before the painter's clip takes the box too.
        QRect blended;
        const bool kept = drawKeptOutline(painter, caption, laid, shown, &blended);
        // Over a kept edge the letters are blended from the engine's own
        // glyph images too, cut where the edge is, as the engine would.
        if (kept && drawKeptLetters(painter, caption, laid, blended, shown)) {
            painter.restore();
            return;
        }
        painter.setClipRect(caption.box, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        clip = false;
        if (!kept)
            painter.strokePath(layoutOutlinePath(laid.layout, caption.box.topLeft(), caption.outlineWidth, shown),
                               outlinePen(caption));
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
