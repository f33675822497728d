#include "composition/GlyphOutlines.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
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
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = size_t(k.font);
        for (const size_t v : {size_t(k.glyph), size_t(k.scale64), size_t(k.width64), size_t(k.quarterX * 4 + k.quarterY)})
            h = h * 1000003u ^ v;
        return h;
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
    std::int64_t limit = 16 << 20;

    void trim() {
        while (bytes > limit && !order.empty()) {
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

Outline stroke(const QRawFont& font, const FontKey& key, quint32 glyph, qreal scale, qreal width, int quarterX,
               int quarterY) {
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
    return o;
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
    // TrueType's glyph locations, or a CFF font (whose maxp table is
    // version 0.5): a colour emoji font of bitmaps has neither.
    const QByteArray maxp = font.fontTable("maxp");
    k.hasOutlines = !font.fontTable("loca").isEmpty() ||
                    (maxp.size() >= 4 && maxp.startsWith(QByteArray::fromRawData("\x00\x00\x50\x00", 4)));
    k.id = fontId(k);
    constexpr std::size_t kRecent = 8;
    if (recent.size() >= kRecent) recent.erase(recent.begin());
    recent.emplace_back(font, k);
    return k;
}

std::shared_ptr<const Outline> outline(const QRawFont& font, const FontKey& fk, quint32 glyph, qreal scale,
                                       qreal width, int quarterX, int quarterY) {
    const Key key{fk.id, glyph, in64ths(scale), in64ths(width), quarterX, quarterY};
    Kept& k = kept();
    {
        const std::lock_guard lock(k.mutex);
        const auto it = k.byKey.find(key);
        if (it != k.byKey.end()) {
            k.order.splice(k.order.begin(), k.order, it->second);
            return it->second->second;
        }
    }
    // Stroked outside the lock: another thread may stroke the same glyph at
    // the same time, to the same pixels.
    auto made = std::make_shared<const Outline>(stroke(font, fk, glyph, key.scale64 / 64.0, key.width64 / 64.0, quarterX, quarterY));
    const std::lock_guard lock(k.mutex);
    if (k.byKey.find(key) == k.byKey.end() && costOf(*made) <= k.limit) {
        k.order.emplace_front(key, made);
        k.byKey.emplace(key, k.order.begin());
        k.bytes += costOf(*made);
        k.trim();
    }
    return made;
}

std::int64_t bytesKept() {
    const std::lock_guard lock(kept().mutex);
    return kept().bytes;
}

std::int64_t byteLimit() {
    const std::lock_guard lock(kept().mutex);
    return kept().limit;
}

void setByteLimit(std::int64_t bytes) {
    Kept& k = kept();
    const std::lock_guard lock(k.mutex);
    k.limit = std::max<std::int64_t>(0, bytes);
    k.trim();
}

}  // namespace glyphoutlines
