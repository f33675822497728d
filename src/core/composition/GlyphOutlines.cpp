#include "composition/GlyphOutlines.h"

#include "composition/MemoryBudget.h"

#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace glyphoutlines {

namespace {

struct Key {
    int font;  // the FontKey's id
    quint32 glyph;
    std::int64_t scale64, width64;
    int quarterX, quarterY;
    bool filled;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = size_t(k.font);
        for (const size_t v : {size_t(k.glyph), size_t(k.scale64), size_t(k.width64),
                               size_t((k.quarterX * 131 + k.quarterY) * 2 + k.filled)})
            h = h * 1000003u ^ v;
        return h;
    }
};

// Fonts told apart as fontId tells them: by name, style, weight, slant,
// boldness, size and file.
struct SameFont {
    bool operator()(const FontKey& a, const FontKey& b) const {
        return a.pixelSize64 == b.pixelSize64 && a.weight == b.weight && a.italic == b.italic && a.bold == b.bold &&
               a.family == b.family && a.style == b.style && a.head == b.head;
    }
};

struct FontKeyHash {
    size_t operator()(const FontKey& k) const {
        return qHashMulti(0, k.family, k.style, k.weight, k.italic, k.bold, k.pixelSize64, k.head);
    }
};

// A number for each font (file, style, size) met, the same on every thread.
int fontId(const FontKey& k) {
    static std::mutex mutex;
    static std::unordered_map<QByteArray, int> ids;
    QByteArray name = k.family.toUtf8() + '\n' + k.style.toUtf8() + '\n' + QByteArray::number(k.weight) +
                      (k.italic ? "i" : "") + (k.bold ? "b" : "") + '\n' + QByteArray::number(k.pixelSize64) + '\n' + k.head;
    const std::lock_guard lock(mutex);
    return ids.emplace(std::move(name), static_cast<int>(ids.size())).first->second;
}

// A kept outline's cost: its pixels and what keeping it takes.
std::int64_t costOf(const Outline& o) {
    return static_cast<std::int64_t>(o.coverage.sizeInBytes()) + 256;
}

struct Kept {
    std::mutex mutex;
    std::list<std::pair<Key, std::shared_ptr<const Outline>>> order;  // most recent first
    std::unordered_map<Key, decltype(order)::iterator, KeyHash> byKey;
    std::int64_t bytes = 0;
    std::int64_t setLimit = -1;  // unset: half the share of memory kept for captions

    std::int64_t limit() const { return setLimit >= 0 ? setLimit : memory::shareOf(memory::Share::Glyphs) / 2; }

    void trim() {
        const std::int64_t most = limit();
        while (bytes > most && !order.empty()) {
            bytes -= costOf(*order.back().second);
            byKey.erase(order.back().first);
            order.pop_back();
        }
    }
};

Kept& kept() {
    static Kept k;
    return k;
}

std::int64_t in64ths(qreal v) {
    return std::llround(v * 64);
}

// The font files glyph outlines are read from, straight through FreeType:
// Qt's own glyph paths move by a fraction of a pixel with the place its
// engine last drew a glyph at.
class FontFiles {
public:
    ~FontFiles() {
        for (auto& [name, face] : faces_)
            if (face) FT_Done_Face(face);
        if (library_) FT_Done_FreeType(library_);
    }

    // The outline of `glyph` in the font `key` names, in pixels of
    // `pixelSize` with y downwards; false when the font's file is not found
    // or is not the one the font was drawn from.
    bool path(const FontKey& key, quint32 glyph, qreal pixelSize, QPainterPath* out) {
        const std::lock_guard lock(mutex_);
        FT_Face face = faceFor(key);
        if (!face || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;
        FT_Outline* outline = &face->glyph->outline;
        // What the font engine does to a face without the boldness or the
        // slant asked for.
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (key.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD) && !FT_IS_FIXED_WIDTH(face) && os2 &&
            os2->usWeightClass < 700 && pixelSize < 64) {
            const FT_Pos strength = face->units_per_EM / 24;
            FT_Outline_EmboldenXY(outline, strength, strength);
        }
        if (key.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
            FT_Outline_Transform(outline, &shear);
        }
        Decomposing d{out, pixelSize / face->units_per_EM};
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* u) { return static_cast<Decomposing*>(u)->moveTo(to); };
        funcs.line_to = [](const FT_Vector* to, void* u) { return static_cast<Decomposing*>(u)->lineTo(to); };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) {
            return static_cast<Decomposing*>(u)->conicTo(c, to);
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) {
            return static_cast<Decomposing*>(u)->cubicTo(c1, c2, to);
        };
        if (FT_Outline_Decompose(outline, &funcs, &d) != 0) return false;
        if (out->elementCount() > 0) out->closeSubpath();
        out->setFillRule(Qt::WindingFill);
        return true;
    }

private:
    struct Decomposing {
        QPainterPath* path;
        qreal scale;
        QPointF at{};
        QPointF p(const FT_Vector* v) const { return {v->x * scale, -v->y * scale}; }
        int moveTo(const FT_Vector* to) {
            if (path->elementCount() > 0) path->closeSubpath();
            path->moveTo(at = p(to));
            return 0;
        }
        int lineTo(const FT_Vector* to) {
            path->lineTo(at = p(to));
            return 0;
        }
        int conicTo(const FT_Vector* c, const FT_Vector* to) {
            const QPointF control = p(c), end = p(to);
            path->cubicTo(at + (control - at) * (2.0 / 3), end + (control - end) * (2.0 / 3), end);
            at = end;
            return 0;
        }
        int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to) {
            path->cubicTo(p(c1), p(c2), at = p(to));
            return 0;
        }
    };

    FT_Face faceFor(const FontKey& key) {
        const QString name = key.family + u'\n' + key.style + u'\n' + QString::fromLatin1(key.head.toHex());
        const auto it = faces_.find(name);
        if (it != faces_.end()) return it->second;
        FT_Face& face = faces_[name];
        if (!library_ && FT_Init_FreeType(&library_) != 0) return face = nullptr;
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.toUtf8().constData()));
        if (!key.style.isEmpty())
            FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(key.style.toUtf8().constData()));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FcChar8* file = nullptr;
        int index = 0;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
        }
        if (match) FcPatternDestroy(match);
        // The file found must be the one drawn from.
        if (face) {
            FT_ULong length = 0;
            QByteArray head;
            if (FT_Load_Sfnt_Table(face, TTAG_head, 0, nullptr, &length) == 0 && length > 0) {
                head.resize(static_cast<qsizetype>(length));
                FT_Load_Sfnt_Table(face, TTAG_head, 0, reinterpret_cast<FT_Byte*>(head.data()), &length);
            }
            if (head.isEmpty() || head != key.head) {
                FT_Done_Face(face);
                face = nullptr;
            }
        }
        return face;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::unordered_map<QString, FT_Face> faces_;
};

FontFiles& fontFiles() {
    static FontFiles files;
    return files;
}

// `o` cut to the rows and columns its coverage reaches (rows still of
// whole 16s): what is merged and kept is the edge, not the room left
// around it for smoothing.
Outline cropped(Outline o) {
    const QImage& c = o.coverage;
    int top = c.height(), bottom = -1, left = c.width(), right = -1;
    for (int y = 0; y < c.height(); ++y) {
        const uchar* row = c.constScanLine(y);
        int first = 0;
        while (first < c.width() && row[first] == 0) ++first;
        if (first == c.width()) continue;
        int last = c.width() - 1;
        while (row[last] == 0) --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (bottom < 0) return {};
    const int width = (right - left + 1 + 15) / 16 * 16;
    if (width == c.width() && top == 0 && bottom == c.height() - 1) return o;
    Outline out;
    out.offset = o.offset + QPoint(left, top);
    out.coverage = QImage(width, bottom - top + 1, QImage::Format_Alpha8);
    out.coverage.fill(0);
    const int copied = std::min(width, c.width() - left);
    for (int y = top; y <= bottom; ++y) std::memcpy(out.coverage.scanLine(y - top), c.constScanLine(y) + left, copied);
    return out;
}

Outline stroke(const QRawFont& font, const FontKey& key, quint32 glyph, qreal scale, qreal width, int quarterX,
               int quarterY, bool filled) {
    Outline o;
    QPainterPath path = glyphPath(font, key, glyph);
    if (path.isEmpty()) return o;
    QTransform t;
    t.translate(quarterX / 4.0, quarterY / 4.0);
    t.scale(scale, scale);
    path = t.map(path);
    const QRect bounds = path.controlPointRect().adjusted(-width - 2, -width - 2, width + 2, width + 2).toAlignedRect();
    if (bounds.isEmpty()) return o;
    o.offset = bounds.topLeft();
    // Rows of whole 16s, so that merging them goes 16 at a time.
    o.coverage = QImage((bounds.width() + 15) / 16 * 16, bounds.height(), QImage::Format_Alpha8);
    o.coverage.fill(0);
    QPainter p(&o.coverage);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-bounds.topLeft());
    p.strokePath(path, QPen(Qt::black, 2.0 * width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (filled) p.fillPath(path, Qt::black);
    p.end();
    return cropped(std::move(o));
}

// Whether any of the outer rows or columns of the first `width` columns of
// `c` has coverage: the glyph may reach beyond it.
bool touchesBorder(const QImage& c, int width) {
    for (int y = 0; y < c.height(); ++y) {
        const uchar* row = c.constScanLine(y);
        if (row[0] || row[width - 1]) return true;
        if ((y == 0 || y == c.height() - 1) && std::any_of(row, row + width, [](uchar v) { return v != 0; }))
            return true;
    }
    return false;
}

Outline drawnLetter(const QRawFont& font, quint32 glyph, int x64, int y64) {
    // The engine's glyph image reaches past the outline's bounds by its
    // smoothing, hinting and emboldening: drawn with room around it, and
    // with more where it reaches the edge of that.
    const QRect bounds = font.boundingRect(glyph).toAlignedRect();
    int margin = 4 + static_cast<int>(font.pixelSize() / 4);
    for (int attempt = 0;; ++attempt, margin *= 2) {
        const QRect r = bounds.adjusted(-margin, -margin, margin, margin);
        Outline o;
        o.offset = r.topLeft();
        o.coverage = QImage((r.width() + 15) / 16 * 16, r.height(), QImage::Format_Alpha8);
        o.coverage.fill(0);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF()});
        QPainter p(&o.coverage);
        p.setPen(Qt::black);
        p.drawGlyphRun(QPointF(x64 / 64.0 - r.left(), y64 / 64.0 - r.top()), run);
        p.end();
        if (attempt == 3 || !touchesBorder(o.coverage, r.width())) return cropped(std::move(o));
    }
}

// The kept entry of `key`, made by `make` when not kept.
template <typename Make>
std::shared_ptr<const Outline> keptOr(const Key& key, Make make) {
    Kept& k = kept();
    {
        const std::lock_guard lock(k.mutex);
        const auto it = k.byKey.find(key);
        if (it != k.byKey.end()) {
            k.order.splice(k.order.begin(), k.order, it->second);
            return it->second->second;
        }
    }
    // Made outside the lock: another thread may make the same glyph at the
    // same time, to the same pixels.
    auto made = std::make_shared<const Outline>(make());
    const std::lock_guard lock(k.mutex);
    if (k.byKey.find(key) == k.byKey.end() && costOf(*made) <= k.limit()) {
        k.order.emplace_front(key, made);
        k.byKey.emplace(key, k.order.begin());
        k.bytes += costOf(*made);
        k.trim();
    }
    return made;
}

}  // namespace

QPainterPath glyphPath(const QRawFont& font, const FontKey& key, quint32 glyph) {
    QPainterPath path;
    if (!fontFiles().path(key, glyph, key.pixelSize64 / 64.0, &path)) path = font.pathForGlyph(glyph);
    return path;
}

FontKey fontKey(const QRawFont& font) {
    // Reading a font's tables copies them: the few fonts of the last
    // captions are kept with their keys (holding a font keeps its engine,
    // which tells fonts apart).
    thread_local std::vector<std::pair<QRawFont, FontKey>> recent;
    for (const auto& [f, key] : recent)
        if (f == font) return key;
    FontKey k;
    k.family = font.familyName();
    k.style = font.styleName();
    k.weight = font.weight();
    k.italic = font.style() != QFont::StyleNormal;
    k.bold = font.weight() >= QFont::Bold;
    k.head = font.fontTable("head");
    k.pixelSize64 = in64ths(font.pixelSize());
    // A font met before at another size on this thread: what its file
    // tells (its number and whether it has outlines) is known.
    struct Met {
        int id;
        bool hasOutlines;
    };
    thread_local std::unordered_map<FontKey, Met, FontKeyHash, SameFont> met;
    const auto known = met.find(k);
    if (known != met.end()) {
        k.id = known->second.id;
        k.hasOutlines = known->second.hasOutlines;
    } else {
        // TrueType's glyph locations, or a CFF font (whose maxp table is
        // version 0.5): a colour emoji font of bitmaps has neither. Told
        // once per font file whatever its size: the locations of a big
        // font take long to copy.
        thread_local std::unordered_map<QByteArray, bool> outlined;
        const QByteArray file = k.family.toUtf8() + '\n' + k.style.toUtf8() + '\n' + k.head;
        const auto byFile = outlined.find(file);
        if (byFile != outlined.end()) {
            k.hasOutlines = byFile->second;
        } else {
            const QByteArray maxp = font.fontTable("maxp");
            k.hasOutlines = !font.fontTable("loca").isEmpty() ||
                            (maxp.size() >= 4 && maxp.startsWith(QByteArray::fromRawData("\x00\x00\x50\x00", 4)));
            constexpr std::size_t kFiles = 64;
            if (outlined.size() >= kFiles) outlined.clear();
            outlined.emplace(file, k.hasOutlines);
        }
        k.id = fontId(k);
        constexpr std::size_t kMet = 1024;
        if (met.size() >= kMet) met.clear();
        met.emplace(k, Met{k.id, k.hasOutlines});
    }
    constexpr std::size_t kRecent = 8;
    if (recent.size() >= kRecent) recent.erase(recent.begin());
    recent.emplace_back(font, k);
    return k;
}

std::shared_ptr<const Outline> outline(const QRawFont& font, const FontKey& fk, quint32 glyph, qreal scale,
                                       qreal width, int quarterX, int quarterY, bool filled) {
    const Key key{fk.id, glyph, in64ths(scale), in64ths(width), quarterX, quarterY, filled};
    return keptOr(key, [&] {
        return stroke(font, fk, glyph, key.scale64 / 64.0, key.width64 / 64.0, quarterX, quarterY, filled);
    });
}

std::shared_ptr<const Outline> letter(const QRawFont& font, const FontKey& fk, quint32 glyph, int x64, int y64) {
    // No outline has a width below nothing: the letters' own keys.
    const Key key{fk.id, glyph, 64, -1, x64, y64, false};
    return keptOr(key, [&] { return drawnLetter(font, glyph, x64, y64); });
}

std::int64_t bytesKept() {
    const std::lock_guard lock(kept().mutex);
    return kept().bytes;
}

std::int64_t byteLimit() {
    const std::lock_guard lock(kept().mutex);
    return kept().limit();
}

void setByteLimit(std::int64_t bytes) {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    k.setLimit = std::max<std::int64_t>(0, bytes);
    k.trim();
}

}  // namespace glyphoutlines
