/*
 * Checks the look of a cut face: its colours in each style, its feathered mask, the automatic ink
 * threshold and the tone controls. Style and threshold are judged on a real portrait by counting
 * pixels, while the mask, the histogram split and the tone table are called directly with made-up
 * input. The threshold test renders through one FaceCutter and reads back the threshold of its
 * latest render, so there the order of calls matters.
 */
#include "FacePhotos.h"
#include "faces/FaceCut.h"
#include "faces/FaceLook.h"
#include "faces/Photo.h"

#include <gtest/gtest.h>

#include <set>

namespace {

Photo portrait() { return loadPhoto(facephotos::bytes("grace_hopper_512x512.jpg")).photo; }

FaceCut portraitCut() {
    FaceCut cut;
    cut.box = QRectF(180, 100, 150, 150);  // about where the face is
    return cut;
}

// Each style, over the real portrait: what it leaves inside the mask.
TEST(FaceLook, StylesLeaveOnlyTheirColours) {
    const Photo photo = portrait();
    ASSERT_FALSE(photo.isNull());
    const struct {
        const char* name;
        FaceStyle style;
        int levels;
        size_t mostGreys;  // distinct greys at most; 0 for colour
    } cases[] = {
        {"Colour", FaceStyle::Colour, 4, 0},  {"Grey", FaceStyle::Grey, 4, 256},
        {"TwoLevels", FaceStyle::Levels, 2, 2}, {"FourLevels", FaceStyle::Levels, 4, 4},
        {"EightLevels", FaceStyle::Levels, 8, 8}, {"Ink", FaceStyle::Ink, 4, 2},
    };
    for (const auto& c : cases) {
        FaceLook look;
        look.style = c.style;
        look.levels = c.levels;
        const QImage face = makeFace(photo, portraitCut(), look);
        // Colours must not be stored multiplied by alpha: converting them back at the soft edge
        // would round and could add greys that the style never made.
        ASSERT_EQ(face.format(), QImage::Format_ARGB32) << c.name;
        std::set<int> greys;
        bool coloured = false;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x) {
                const QRgb p = face.pixel(x, y);
                if (qAlpha(p) == 0) continue;
                if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) coloured = true;
                greys.insert(qRed(p));
            }
        if (c.style == FaceStyle::Colour) {
            EXPECT_TRUE(coloured) << c.name;
            continue;
        }
        EXPECT_FALSE(coloured) << c.name;
        EXPECT_LE(greys.size(), c.mostGreys) << c.name;
        // At least two greys in each case that gets here, so a face gone flat can't pass just by
        // staying under the upper limit.
        EXPECT_GE(greys.size(), std::min<size_t>(c.mostGreys, 2)) << c.name;
        if (c.style == FaceStyle::Ink) {
            EXPECT_TRUE(greys.count(0) && greys.count(255)) << "ink is black and white";
        }
    }
}

// Alpha: opaque at the centre, nothing outside the ellipse, and a steady
// fall across the feather, on each axis and the diagonal.
TEST(FaceLook, MaskFallsSteadilyAcrossTheFeather) {
    for (int feather : {0, 15, 60, 90}) {
        QImage mask;
        drawFaceMask(mask, QSize(300, 400), feather, {});
        // Maps to pixels of the 300 x 400 mask: u = -1, 0 and 1 give columns 0, 150 and 299.
        const auto at = [&](double u, double v) {  // -1..1 across the ellipse
            return int(mask.pixelColor(int(150 + u * 149.5), int(200 + v * 199.5)).alpha());
        };
        EXPECT_EQ(at(0, 0), 255) << feather;
        EXPECT_EQ(at(-1, -1), 0) << feather;
        EXPECT_EQ(at(1, 1), 0) << feather;
        // The diagonal step has length 1 in ellipse units, so step 100 lands on the rim in all
        // three directions.
        for (auto [du, dv] : {std::pair{1.0, 0.0}, {0.0, 1.0}, {-0.7071, 0.7071}}) {
            int previous = 255;
            for (int k = 0; k <= 100; ++k) {
                const int a = at(du * k / 100.0, dv * k / 100.0);
                EXPECT_LE(a, previous) << "feather " << feather << " step " << k;
                previous = a;
            }
            // After the loop, previous holds the alpha at the rim. Without a feather the edge is
            // hard and the rim pixel may still be opaque, so it isn't checked.
            if (feather > 0) {
                EXPECT_LE(previous, 8) << feather;
            }
            // Half-way through the feather, about half transparent.
            if (feather >= 15) {
                // The feather is a percentage of the radius: 60 fades from 0.4 to 1, so its middle
                // is 1 - 60 / 200 = 0.7.
                const double mid = 1 - feather / 200.0;
                EXPECT_NEAR(at(du * mid, dv * mid), 128, 40) << feather;
            }
        }
    }
}

TEST(FaceLook, OtsuSplitsTwoGroups) {
    std::array<std::uint32_t, 256> h{};
    h[40] = 500, h[45] = 300, h[200] = 400, h[210] = 100;
    const int t = otsuThreshold(h);
    // Greys below the threshold are the dark group, so anything from 46 to 200 separates 40 and 45
    // from 200 and 210.
    EXPECT_GT(t, 45);
    EXPECT_LE(t, 200);
    // An empty histogram has nothing to split and gives the fixed answer 128.
    EXPECT_EQ(otsuThreshold({}), 128);
}

// The ink threshold moves the line between black and white; brightness,
// contrast and gamma move every grey the same way.
TEST(FaceLook, ThresholdAndToneMoveTheGreys) {
    const Photo photo = portrait();
    FaceCutter cutter(photo);
    const FaceCut cut = portraitCut();
    const auto blackShare = [&](FaceLook look) {
        const QImage& face = cutter.render(cut, look);
        int black = 0, shown = 0;
        for (int y = 0; y < face.height(); ++y)
            for (int x = 0; x < face.width(); ++x) {
                const QRgb p = face.pixel(x, y);
                // Only fully opaque pixels count, which keeps the soft edge out of both the share
                // and its total.
                if (qAlpha(p) < 255) continue;
                ++shown;
                black += qRed(p) == 0;
            }
        return double(black) / shown;
    };
    FaceLook ink;
    ink.style = FaceStyle::Ink;
    const double automatic = blackShare(ink);
    // Must be read before the next blackShare call, which renders again with another threshold.
    const int otsu = cutter.usedThreshold();
    EXPECT_EQ(otsu, cutter.automaticThreshold(cut, ink));
    EXPECT_GT(automatic, 0.1);
    EXPECT_LT(automatic, 0.9);
    ink.threshold = std::min(255, otsu + 40);
    EXPECT_GT(blackShare(ink), automatic);
    // 0 is a threshold of its own and not a request for the automatic one: no grey lies below it,
    // so nothing turns black.
    ink.threshold = 0;
    EXPECT_EQ(blackShare(ink), 0.0);

    const auto table = [](int brightness, int contrast, double gamma) {
        FaceLook look;
        look.brightness = brightness, look.contrast = contrast, look.gamma = gamma;
        return toneTable(look);
    };
    const auto plain = table(0, 0, 1.0);
    // Neutral settings must leave each grey exactly as it was, without rounding drift.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(plain[size_t(v)], v);
    EXPECT_GT(table(30, 0, 1.0)[100], 100);
    EXPECT_LT(table(-30, 0, 1.0)[100], 100);
    EXPECT_GT(table(0, 0, 2.0)[100], 100);
    EXPECT_LT(table(0, 50, 1.0)[60], 60);
    EXPECT_GT(table(0, 50, 1.0)[200], 200);
    // The lowest contrast flattens the whole range to a single grey.
    EXPECT_EQ(table(0, -100, 1.0)[0], table(0, -100, 1.0)[255]);
    EXPECT_EQ(table(100, 0, 1.0)[0], 255);
}

}  // namespace
