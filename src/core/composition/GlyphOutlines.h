#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRawFont>

#include <cstdint>
#include <memory>

// The outlines of caption letters: each glyph's edge stroked once per font,
// size, outline width, scale and quarter-pixel place, kept as coverage
// (Format_Alpha8) and shared by every thread. What is kept is bounded by
// bytes; the least recently used go first. A glyph's coverage depends on
// these alone, never on what was kept or drawn before.
namespace glyphoutlines {

struct Outline {
    QImage coverage;  // Format_Alpha8, rows of whole 16s; null when the glyph has no edge
    QPoint offset;    // its top left from the glyph's whole-pixel place
};

// What identifies a font's glyphs: read once per run of glyphs.
struct FontKey {
    QString family, style;
    int weight = 0;
    std::int64_t pixelSize64 = 0;  // in 64ths of a pixel
    // Whether the font draws its glyphs from outlines. A colour emoji font of
    // bitmaps has none: asking its engine for a glyph's path loads the glyph
    // without its bitmap and keeps that empty glyph for every later drawing
    // of it in the process, so emoji would vanish everywhere. They get no edge.
    bool hasOutlines = false;
    bool bold = false, italic = false;  // as asked for: a face without them is slanted or emboldened
    QByteArray head;               // the font's head table, which tells its file
    int id = -1;                   // the same for the same font on every thread
};
FontKey fontKey(const QRawFont& font);

// The outline of `glyph` of `font` in its pixels, read from the font's file
// (Qt's own moves by a fraction of a pixel with where its engine last drew).
QPainterPath glyphPath(const QRawFont& font, const FontKey& key, quint32 glyph);

// The edge of `glyph` of `font` drawn `scale` device pixels to the font's
// one, `width` device pixels out from the glyph's outline (and as far in),
// placed `quarterX` and `quarterY` quarter pixels right and down of a whole
// pixel. `filled` covers the glyph's inside too: under opaque letters it
// looks the same, and the edge's inner rim is not blended for nothing.
std::shared_ptr<const Outline> outline(const QRawFont& font, const FontKey& key, quint32 glyph, qreal scale,
                                       qreal width, int quarterX, int quarterY, bool filled = false);

// `glyph` of `font` as the paint engine draws it in an opaque colour onto
// an image: its own coverage of each pixel, for the glyph placed `x64` 64ths
// of a pixel right of a whole pixel and `y64` (-32 to 31) down of the
// nearest one, with its top left from those whole pixels. Blended in order
// with the engine's own rounding it gives the engine's pixels. Kept with the
// outlines.
std::shared_ptr<const Outline> letter(const QRawFont& font, const FontKey& key, quint32 glyph, int x64, int y64);

// What the kept outlines take, and the most they may: unless set, half the
// share of the memory budget kept for captions (the laid-out captions take
// the other half).
std::int64_t bytesKept();
std::int64_t byteLimit();
void setByteLimit(std::int64_t bytes);

}  // namespace glyphoutlines
