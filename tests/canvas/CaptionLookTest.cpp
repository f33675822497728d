/*
 * Checks how a caption is painted in two ways: by counting pixels of a rendered composition, and
 * by comparing the font chosen for a box with one found by brute force. The first path runs from
 * Composition through setCaption to renderComposition; the second calls captionPaintFont directly
 * with a small image as the paint device, since font metrics depend on a device's resolution. The
 * brute-force search is the reference, so its flags and step sizes have to match those
 * captionPaintFont is held to.
 */
#include "composition/Composition.h"
#include "composition/Renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Pixels close to `colour` in the caption's box.
int pixelsNear(const QImage& image, const QRect& box, QColor colour) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Summed channel distance, from 0 to 765. White and red lie 510 apart, so with a limit
            // of 60 no pixel counts for both, and strongly blended edge pixels count for neither.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 60)
                ++n;
        }
    return n;
}

// White text on a black picture: with a red outline, red pixels ring the
// letters (left of the first one as well), without it there are none.
TEST(CaptionLook, OutlineRingsTheLettersOnABlackPicture) {
    Composition model;
    QImage black(400, 400, QImage::Format_RGB32);
    black.fill(Qt::black);
    model.addPicture(black, QPoint(0, 0));
    Caption c;
    c.text = QStringLiteral("HI");
    c.font.setPixelSize(60);
    c.color = Qt::white;
    c.box = QRect(50, 50, 300, 100);
    // The outline colour is set in both rounds, so the zero red count at width 0 shows that a
    // colour without a width draws no outline.
    for (int width : {0, 3}) {
        c.outlineColor = Qt::red;
        c.outlineWidth = width;
        model.setCaption(0, c);
        const QImage out = renderComposition(model);
        EXPECT_GT(pixelsNear(out, c.box, Qt::white), 100) << width;
        if (width == 0) {
            EXPECT_EQ(pixelsNear(out, c.box, Qt::red), 0);
        } else {
            EXPECT_GT(pixelsNear(out, c.box, Qt::red), 100);
            // On the text's row, the first clearly lit pixel from the left is
            // the edge's red, not the letter's white.
            const int row = c.box.top() + QFontMetrics(c.font).ascent() / 2;
            // A default QColor is invalid, which keeps the loop going until the first lit pixel is
            // stored. If none is found, its red reads 0 and the check below fails.
            QColor first;
            for (int x = c.box.left(); x < c.box.right() && !first.isValid(); ++x) {
                const QColor p = out.pixelColor(x, row);
                if (p.red() + p.green() + p.blue() > 200) first = p;
            }
            EXPECT_GT(first.red(), 150);
            EXPECT_LT(first.green(), 100);
        }
    }
}

TEST(CaptionLook, FitShrinksTheTextIntoItsBoxAndLeavesAFittingOneAlone) {
    Caption c;
    c.text = QStringLiteral("a long caption that needs many lines in a small box");
    c.font.setPointSize(30);
    c.box = QRect(0, 0, 120, 60);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    QImage device(10, 10, QImage::Format_RGB32);
    // Without this the test could pass with nothing to shrink: at 30 points the wrapped text has
    // to be taller than the 60 pixel box.
    ASSERT_GT(QFontMetrics(c.font, &device).boundingRect(c.box, flags, c.text).height(), c.box.height());
    EXPECT_EQ(captionPaintFont(c, &device), c.font);  // fit off: cut, not shrunk
    c.fit = true;
    const QFont fitted = captionPaintFont(c, &device);
    EXPECT_LT(fitted.pointSizeF(), 30);
    const QRect need = QFontMetrics(fitted, &device).boundingRect(c.box, flags, c.text);
    EXPECT_LE(need.height(), c.box.height());
    EXPECT_LE(need.width(), c.box.width());
    c.text = QStringLiteral("ok");
    // fit is still on here: a text with room to spare must get its own font back, not an enlarged
    // one.
    EXPECT_EQ(captionPaintFont(c, &device), c.font);
}

// The fitted size as trying every size from the font's own down, a pixel or
// half a point at a time, finds it: the first one whose wrapped text fits.
QFont fittedOneStepAtATime(const Caption& caption, QPaintDevice* device) {
    QFont font = caption.font;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextForceLeftToRight;
    const bool inPixels = font.pixelSize() > 0;
    // Starts from the font's own size and keeps its fraction: 31.3 is followed by 30.8, not by 31
    // or 30.5. A pixel size of 48 goes to 47, then 46.
    for (qreal size = inPixels ? font.pixelSize() : font.pointSizeF(); size > 1; size -= inPixels ? 1 : 0.5) {
        if (inPixels) font.setPixelSize(static_cast<int>(size));
        else font.setPointSizeF(size);
        const QRect need = QFontMetrics(font, device).boundingRect(caption.box, flags, caption.text);
        if (need.width() <= caption.box.width() && need.height() <= caption.box.height()) return font;
    }
    // The loop ends before size 1, so this smallest size is returned unmeasured, even when the
    // text still overflows the box.
    if (inPixels) font.setPixelSize(1);
    else font.setPointSizeF(1);
    return font;
}

TEST(CaptionLook, FitFindsTheSizeTryingEverySizeFinds) {
    const QString sentence = QString::fromUtf8("我就静静地看着你 not saying a word 😂 ");
    struct Case {
        const char* what;
        QString text;
        QRect box;
        qreal pointSize;  // 0: in pixels
        int pixelSize;
    } cases[] = {
        {"fits as it is", QStringLiteral("ok"), QRect(0, 0, 300, 80), 30, 0},
        {"wrapped, points", sentence.repeated(3), QRect(0, 0, 380, 90), 36, 0},
        {"wrapped, pixels", sentence.repeated(3), QRect(0, 0, 380, 90), 0, 48},
        {"odd point size", sentence.repeated(2), QRect(10, 300, 380, 90), 31.3, 0},
        {"emoji alone", QString::fromUtf8("😂🎉🙏😂🎉🙏😂🎉🙏"), QRect(0, 0, 100, 100), 0, 60},
        {"a word wider than the box", QStringLiteral("incomprehensibilities"), QRect(0, 0, 90, 200), 40, 0},
        {"long text from a big size", sentence.repeated(12), QRect(-200, -200, 800, 600), 0, 300},
        {"no size fits", sentence, QRect(0, 0, 40, 3), 20, 0},
    };
    QImage device(10, 10, QImage::Format_RGB32);
    for (const Case& k : cases) {
        Caption c;
        c.text = k.text;
        c.box = k.box;
        c.fit = true;
        if (k.pixelSize > 0) c.font.setPixelSize(k.pixelSize);
        else c.font.setPointSizeF(k.pointSize);
        EXPECT_EQ(captionPaintFont(c, &device), fittedOneStepAtATime(c, &device)) << k.what;
    }
}

}  // namespace
