// An outlined caption's letters are blended by the renderer from the paint
// engine's own glyph images: they must come out as the engine draws them.
// Over a ground of the outline's colour the outline vanishes, so the
// outlined caption must give the plain caption's very pixels.
#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// One caption and the surface it is drawn on. The box is in the painter's coordinates, before the
// shift is applied.
struct Case {
    const char* name;
    const char* family;
    QString text;
    int pixelSize;
    bool italic, fit, centred;
    QRect box;
    QPoint shift;  // the painter's, in whole pixels
    int outline;
    QImage::Format format;
};

// Used for both the ground and the outline. It is opaque, so outline pixels blended over the
// ground leave it unchanged, even at their soft edges.
const QColor kEdge(20, 20, 120);

// The outline is a parameter of its own, not read from the case, so that one case can be drawn
// twice with nothing else changed.
QImage drawn(const Case& k, int outline) {
    QImage image(420, 420, k.format);
    image.fill(kEdge);
    QFont font{QString::fromLatin1(k.family)};
    font.setPixelSize(k.pixelSize);
    font.setBold(true);
    font.setItalic(k.italic);
    Caption caption{k.text, font, QColor(255, 230, 40), k.box};
    caption.outlineWidth = outline;
    caption.outlineColor = kEdge;
    caption.fit = k.fit;
    caption.centred = k.centred;
    QPainter p(&image);
    p.translate(k.shift);
    paintCaption(p, caption);
    return image;
}

}  // namespace

TEST(CaptionLetters, OverTheirOutlineTheyAreThePaintEnginesOwn) {
    const QString latin = QStringLiteral("WHEN THE BUILD PASSES, we ship: AVAWAY Tj fij 0123 @&%");
    const QString cjk = QString::fromUtf8("我就静静地看着你不说话，还有什么好说的");
    const QString arabic = QString::fromUtf8("مرحبا بالعالم، كيف حالك اليوم");
    const QString mixed = QString::fromUtf8("OK 我就 fine, é ñ ü ☃ → ok");
    // Both formats keep a pixel in 32 bits, which the QRgb casts below rely on.
    const auto rgb = QImage::Format_RGB32, argb = QImage::Format_ARGB32_Premultiplied;
    const Case cases[] = {
        {"latin", "DejaVu Sans", latin, 30, false, false, false, QRect(20, 40, 360, 200), {}, 2, rgb},
        {"latin small, centred", "DejaVu Sans", latin, 13, false, false, true, QRect(7, 3, 301, 90), {}, 2, rgb},
        {"latin fitted, moved", "DejaVu Sans", latin, 48, false, true, true, QRect(15, 30, 333, 123), {9, -7}, 3, argb},
        {"italic letters overlap", "DejaVu Sans", latin, 27, true, false, false, QRect(10, 10, 390, 300), {}, 2, rgb},
        {"overflowing, cut at the box", "DejaVu Sans", latin + latin, 40, false, false, false, QRect(30, 50, 200, 90),
         {}, 2, rgb},
        {"cjk fitted", "WenQuanYi Micro Hei", cjk, 60, false, true, true, QRect(20, 40, 360, 200), {}, 2, rgb},
        {"arabic", "DejaVu Sans", arabic, 34, false, true, true, QRect(20, 40, 360, 200), {}, 2, rgb},
        {"fallback fonts in one line", "DejaVu Sans", mixed, 26, false, false, false, QRect(5, 300, 390, 100), {}, 2,
         argb},
        {"wide outline", "DejaVu Sans", latin, 36, false, true, true, QRect(20, 40, 360, 200), {}, 10, rgb},
        {"beyond the engine's kept sizes", "DejaVu Sans", latin.left(12), 80, false, false, false,
         QRect(20, 40, 360, 300), {}, 2, rgb},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QImage outlined = drawn(k, k.outline), plain = drawn(k, 0);
        // The box as it lies in the image: in the moved case (15, 30) shifted by (9, -7) becomes
        // (24, 23). Cutting it to the image keeps the loops from reading past the pixels.
        const QRect box = k.box.translated(k.shift) & outlined.rect();
        int letters = 0, differing = 0;
        // QRect's bottom() and right() are the last row and column inside the box, hence <=.
        for (int y = box.top(); y <= box.bottom(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(outlined.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
            for (int x = box.left(); x <= box.right(); ++x) {
                // In the plain picture whatever is not the ground belongs to a letter. The ground
                // is opaque, so its stored pixel equals rgb(), whose alpha is 255.
                letters += b[x] != kEdge.rgb();
                differing += a[x] != b[x];
            }
        }
        // Two empty pictures would also agree in every pixel, so the comparison means something
        // only if enough letter pixels were drawn.
        EXPECT_GT(letters, 500) << "the letters show";
        EXPECT_EQ(differing, 0);
    }
}
