// Captions' outlines drawn from kept glyph edges or from the distance to the
// letters look as stroking the letters' edges does: the painter's own
// stroke (which the renderer falls back to where it cannot blend straight
// onto the picture's pixels) is the reference.
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "composition/WideOutline.h"

#include <QGlyphRun>
#include <QImage>
#include <QRawFont>
#include <QTextLayout>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct Case {
    const char* name;
    const char* family;
    QString text;
    int pixelSize;
    int outline;
    bool fit;
    int side;  // the picture's
};

Composition* scene(const Case& k) {
    auto* c = new Composition;
    QImage ground(397, 397, QImage::Format_ARGB32_Premultiplied);
    ground.fill(QColor(70, 150, 90));
    c->addPicture(ground, {0, 0});
    QFont font{QString::fromLatin1(k.family)};
    font.setPixelSize(k.pixelSize);
    font.setBold(true);
    Caption top{k.text, font, Qt::white, QRect(20, 40, 360, 200)};
    top.outlineWidth = k.outline;
    top.outlineColor = QColor(20, 20, 120);
    top.fit = k.fit;
    top.centred = true;
    c->setCaption(0, top);
    return c;
}

// The scene as a picture of `format`, whose captions' outlines are merged
// and blended by the renderer on 32-bit pixels and stroked by the painter
// on others.
QImage drawn(const Case& k, QImage::Format format) {
    const std::unique_ptr<Composition> c(scene(k));
    QImage image(k.side, k.side, format);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(k.side / 400.0, k.side / 400.0);
    paintComposition(p, *c, QRect(0, 0, 400, 400));
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

// How the outline's coverage in `a` differs from that in `reference`,
// read from how far each pixel went from `plain` (the caption without
// outline) towards the outline's colour; pixels the letters' own edges
// reach are left out, the letters being drawn alike in both.
struct Difference {
    double covered = 0, referenceCovered = 0;  // outline coverage summed, in pixels
    int opposite = 0;                            // pixels mostly covered in one, clear in the other
};

Difference compare(const QImage& a, const QImage& reference, const QImage& plain, QRgb ground, QRgb outline) {
    Difference d;
    const auto part = [&](QRgb p) {
        return std::clamp(double(qGreen(p) - qGreen(ground)) / (qGreen(outline) - qGreen(ground)), 0.0, 1.0);
    };
    for (int y = 1; y + 1 < a.height(); ++y) {
        for (int x = 1; x + 1 < a.width(); ++x) {
            bool nearLetters = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) nearLetters |= plain.pixel(x + dx, y + dy) != ground;
            if (nearLetters) continue;
            const double p = part(a.pixel(x, y)), r = part(reference.pixel(x, y));
            d.covered += p;
            d.referenceCovered += r;
            d.opposite += (p > 0.8 && r < 0.05) || (r > 0.8 && p < 0.05);
        }
    }
    return d;
}

// The pixels of `area` within `width` of `shapes`, from 16 x 16 samples a
// pixel of the shapes stroked and filled without smoothing: no part of an
// edge is counted twice, as smoothing's sums of overlapping parts may.
QImage sampledWithin(const std::vector<QPainterPath>& shapes, qreal width, const QRect& area) {
    constexpr int kSamples = 16;
    QImage fine(area.size() * kSamples, QImage::Format_Alpha8);
    fine.fill(0);
    {
        QPainter p(&fine);
        QTransform t;
        t.scale(kSamples, kSamples);
        t.translate(-area.left(), -area.top());
        for (const QPainterPath& shape : shapes) {
            QPainterPath flat;
            for (const QPolygonF& polygon : shape.toSubpathPolygons(t)) flat.addPolygon(polygon);
            flat.setFillRule(shape.fillRule());
            p.fillPath(flat, Qt::black);
            p.strokePath(flat, QPen(Qt::black, 2 * width * kSamples, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    QImage out(area.size(), QImage::Format_Alpha8);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int n = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                const uchar* row = fine.constScanLine(y * kSamples + sy) + x * kSamples;
                for (int sx = 0; sx < kSamples; ++sx) n += row[sx] != 0;
            }
            out.scanLine(y)[x] = static_cast<uchar>((n * 255 + 128) / 256);
        }
    return out;
}

}  // namespace

TEST(WideOutline, CaptionOutlinesMatchTheirStrokedEdges) {
    const QString latin = QStringLiteral("WHEN THE BUILD PASSES, we ship: AVAWAY 0123 @&%");
    const QString cjk = QString::fromUtf8("我就静静地看着你不说话，还有什么好说的");
    const QString arabic = QString::fromUtf8("مرحبا بالعالم، كيف حالك اليوم");
    const Case cases[] = {
        {"latin thin", "DejaVu Sans", latin, 30, 2, false, 400},
        {"latin thin fitted, scaled", "DejaVu Sans", latin, 60, 2, true, 1000},
        {"latin wide", "DejaVu Sans", latin, 30, 8, false, 400},
        {"latin wide scaled", "DejaVu Sans", latin, 40, 5, true, 900},
        {"latin widest", "DejaVu Sans", latin.left(12), 48, 30, false, 400},
        {"cjk wide fitted", "WenQuanYi Micro Hei", cjk, 60, 10, true, 400},
        {"cjk widest scaled", "WenQuanYi Micro Hei", cjk.left(6), 36, 25, false, 800},
        {"arabic wide", "DejaVu Sans", arabic, 34, 12, true, 400},
        {"tiny letters, wide edge", "DejaVu Sans", latin, 4, 9, false, 400},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QImage merged = drawn(k, QImage::Format_RGB32);
        const QImage stroked = drawn(k, QImage::Format_ARGB32);
        Case none = k;
        none.outline = 0;
        const Difference d = compare(merged, stroked, drawn(none, QImage::Format_RGB32), qRgb(70, 150, 90), qRgb(20, 20, 120));
        ASSERT_GT(d.referenceCovered, 100) << "the outline shows";
        // The painter's smoothing sums the coverage of overlapping parts of
        // a stroke, so it covers the outline's end pixels a little more, and
        // its curves offset by its width stray by a fraction of a pixel
        // (a speck inside a letter's ring may close). A part of the outline
        // missing, added or moved by a pixel would differ far more, in
        // many pixels one covers and the other does not.
        EXPECT_LE(d.opposite, 8);
        EXPECT_NEAR(d.covered, d.referenceCovered, d.referenceCovered * 0.05 + 20);
    }
}

TEST(WideOutline, CoverageIsThePartOfEachPixelWithinTheWidth) {
    // Letters' shapes against their outline sampled 256 times a pixel.
    struct Row {
        const char* family;
        QString text;
        int pixelSize;
        qreal width;
    };
    const Row rows[] = {
        {"DejaVu Sans", QStringLiteral("AVAWAY"), 40, 8.5},
        {"DejaVu Sans", QStringLiteral("@&%s"), 30, 20.25},
        {"WenQuanYi Micro Hei", QString::fromUtf8("静看说"), 36, 13},
        {"DejaVu Sans", QString::fromUtf8("مرحبا"), 40, 9.75},
        {"DejaVu Sans", QStringLiteral("iIl."), 6, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(row.family), row.text).toStdString());
        QFont font{QString::fromLatin1(row.family)};
        font.setPixelSize(row.pixelSize);
        const QRawFont raw = QRawFont::fromFont(font);
        QTextLayout layout(row.text, font);
        layout.beginLayout();
        layout.createLine().setPosition({0, 0});
        layout.endLayout();
        std::vector<QPainterPath> shapes;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (qsizetype g = 0; g < run.glyphIndexes().size(); ++g)
                shapes.push_back(run.rawFont().pathForGlyph(run.glyphIndexes()[g]).translated(QPointF(40.3, 30.6) + run.positions()[g]));
        ASSERT_FALSE(shapes.empty());
        // Cut by the area on the right, where shapes beyond it still reach in.
        const QRect area(0, 0, 160, 100 + static_cast<int>(row.width));
        const QImage made = wideoutline::coverageWithin(shapes, row.width, area, nullptr);
        const QImage sampled = sampledWithin(shapes, row.width, area);
        int most = 0, over = 0, edge = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const int m = made.constScanLine(y)[x], s = sampled.constScanLine(y)[x];
                most = std::max(most, std::abs(m - s));
                over += std::abs(m - s) > 8;
                edge += s > 0 && s < 255;
            }
        ASSERT_GT(edge, 100);
        // Where two letters' round ends meet, an edge bends within a pixel.
        EXPECT_LE(over, edge / 100) << "of " << edge << " end pixels, most " << most;
        EXPECT_LE(most, 24);
    }
}

TEST(WideOutline, APixelsPartWithinAStraightEdge) {
    struct Row {
        double s, nx, ny, part;
    };
    const double r = std::sqrt(0.5);
    const Row rows[] = {
        {0, 1, 0, 0.5},       {0.25, 1, 0, 0.75},         {-0.6, 0, 1, 0},      {0.5, 0, -1, 1},
        {0, r, r, 0.5},       {r, r, r, 1},               {-r, r, r, 0},        {0.2, r, -r, 1 - std::pow(r - 0.2, 2)},
        {-0.2, -r, r, std::pow(r - 0.2, 2)}, {0.1, 0.8, 0.6, 0.625},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(wideoutline::halfPlaneCoverage(row.s, row.nx, row.ny), row.part, 1e-9)
            << row.s << " along " << row.nx << ", " << row.ny;
}

TEST(WideOutline, CoversWhatLiesWithinTheWidthOfAShape) {
    // A square 20 px a side: within 10.5 px of it lies a rounded square whose
    // corners are quarter circles; the pixels along its sides show the
    // straight edge, those at its corners' diagonals the circle.
    QPainterPath square;
    square.addRect(QRectF(40, 40, 20, 20));
    const QRect area(0, 0, 100, 100);
    const QImage c = wideoutline::coverageWithin({square}, 10.5, area, nullptr);
    ASSERT_EQ(c.size(), area.size());
    const auto at = [&](int x, int y) { return int(c.constScanLine(y)[x]); };
    EXPECT_EQ(at(50, 50), 255);  // inside
    EXPECT_EQ(at(50, 30), 255);  // its centre 9.5 px out
    EXPECT_EQ(at(50, 29), 128);  // 10.5 px out: half of it within
    EXPECT_EQ(at(50, 28), 0);
    EXPECT_EQ(at(70, 50), 128);
    EXPECT_EQ(at(71, 50), 0);
    // From the corner: 9.2 px, 10.6 (a third of it within) and 12 px.
    EXPECT_EQ(at(66, 66), 255);
    EXPECT_GT(at(67, 67), 60);
    EXPECT_LT(at(67, 67), 110);
    EXPECT_EQ(at(68, 68), 0);
    // Given up, it gives nothing.
    EXPECT_TRUE(wideoutline::coverageWithin({square}, 10, area, [] { return true; }).isNull());
}

TEST(WideOutline, AWideAreaIsDoneInStripsToTheSamePixels) {
    // So wide an area is done 64 rows at a time; the part a narrow one
    // covers comes out the same, strip edges and all.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(60);
    QPainterPath text;
    text.addText(QPointF(30.4, 150.7), font, QStringLiteral("Sg@"));
    const QImage narrow = wideoutline::coverageWithin({text}, 21.5, QRect(0, 0, 400, 300), nullptr);
    const QImage wide = wideoutline::coverageWithin({text}, 21.5, QRect(0, 0, 132000, 300), nullptr);
    ASSERT_FALSE(wide.isNull());
    EXPECT_EQ(wide.copy(0, 0, 400, 300), narrow);
    EXPECT_EQ(narrow.constScanLine(150)[60], 255);
}
