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
    ASSERT_GT(QFontMetrics(c.font, &device).boundingRect(c.box, flags, c.text).height(), c.box.height());
    EXPECT_EQ(captionPaintFont(c, &device), c.font);  // fit off: cut, not shrunk
    c.fit = true;
    const QFont fitted = captionPaintFont(c, &device);
    EXPECT_LT(fitted.pointSizeF(), 30);
    const QRect need = QFontMetrics(fitted, &device).boundingRect(c.box, flags, c.text);
    EXPECT_LE(need.height(), c.box.height());
    EXPECT_LE(need.width(), c.box.width());
    c.text = QStringLiteral("ok");
    EXPECT_EQ(captionPaintFont(c, &device), c.font);
}

}  // namespace
