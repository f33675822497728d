/*
 * Tests how a face is cut from a photo and how a request for one is read and answered. The
 * pictures are painted in memory with known shapes or one flat colour, so the expected pixels
 * follow from arithmetic. The cutting tests set a box and a shape, render, and probe the result;
 * where strokes are painted, cutGeometry carries points between photo and face. The request tests
 * go through the named options and through makeFaceFromPhoto, whose answer names the problem when
 * there is no face.
 */
#include "faces/FaceCut.h"
#include "faces/FaceRequest.h"
#include "faces/Photo.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Skips the decoder: the photo's size equals its image's size, so photo coordinates and image
// pixels are the same here.
Photo photoOf(const QImage& image) {
    Photo p;
    p.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    p.size = image.size();
    return p;
}

// White with a black bar through (cx, cy), leaning `degrees` clockwise from
// upright.
QImage leaningBar(double degrees) {
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.translate(200, 200);
    p.rotate(degrees);
    p.fillRect(QRectF(-6, -150, 12, 300), Qt::black);
    return img;
}

// The mean column of the dark pixels of each row band: an upright bar has
// the same column in every band.
double lean(const QImage& face) {
    const auto darkColumn = [&](int y) {
        double sum = 0;
        int n = 0;
        for (int x = 0; x < face.width(); ++x) {
            const QRgb p = face.pixel(x, y);
            // Transparent pixels can read as black, so without the alpha test the area outside the
            // ellipse could count as part of the bar.
            if (qAlpha(p) == 255 && qRed(p) < 100) sum += x, ++n;
        }
        return n ? sum / n : -1.0;
    };
    // Only two rows are compared: a face 400 high gives rows 120 and 280, 160 apart, over which a
    // bar at 20 degrees shifts about 58 columns.
    const int top = face.height() / 2 - face.height() / 5, bottom = face.height() / 2 + face.height() / 5;
    return darkColumn(bottom) - darkColumn(top);
}

TEST(FaceCut, TheTurnLevelsALeaningHead) {
    const Photo photo = photoOf(leaningBar(20));
    FaceCut cut;
    cut.box = QRectF(150, 150, 100, 100);
    cut.shape.feather = 0;
    const QImage straight = makeFace(photo, cut, {});
    cut.shape.angle = 20;
    const QImage levelled = makeFace(photo, cut, {});
    // Without the turn the bar still leans (its foot lies left of its top).
    EXPECT_LT(lean(straight), -20);
    EXPECT_NEAR(lean(levelled), 0, 3);
}

TEST(FaceCut, SizeMarginAndPhotoEdge) {
    QImage red(1000, 800, QImage::Format_RGB32);
    red.fill(Qt::red);
    const Photo photo = photoOf(red);
    FaceCut cut;
    cut.shape.feather = 0;
    // A small face is scaled up, a big one down; the margin widens the cut.
    for (auto [side, margin] : {std::pair{40, 40}, {300, 0}, {300, 40}, {700, 150}}) {
        cut.box = QRectF(10, 10, side, side);
        cut.shape.margin = margin;
        const CutGeometry g = cutGeometry(cut.box, cut.shape);
        // The margin is a percentage of the side, added on both sides: side 40 with margin 40
        // gives 40 * 1.8 = 72, side 700 with margin 150 gives 2800.
        EXPECT_NEAR(g.region.width(), side * (1 + 2 * margin / 100.0), 0.01);
        EXPECT_GT(g.region.height(), g.region.width());
        const int longer = std::max(g.size.width(), g.size.height());
        EXPECT_GE(longer, kMinFaceSide);
        EXPECT_LE(longer, kMaxFaceSide);
    }
    // A face at the corner: what lies beyond the photo is transparent.
    cut.box = QRectF(0, 0, 100, 100);
    cut.shape.margin = 40;
    const QImage face = makeFace(photo, cut, {});
    // Both probes lie inside the ellipse, at (-2/3, 0) and (1/2, 1/2) of its half axes, so the
    // mask can't be what makes the first one transparent. The cut is 180 wide around a box 100
    // wide, which puts that probe left of the photo.
    EXPECT_EQ(qAlpha(face.pixel(face.width() / 6, face.height() / 2)), 0);
    EXPECT_EQ(face.pixel(face.width() * 3 / 4, face.height() * 3 / 4), qRgb(255, 0, 0));
}

TEST(FaceCut, BrushStrokesEraseAndRestoreWherePainted) {
    QImage grey(400, 400, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    const Photo photo = photoOf(grey);
    FaceCut cut;
    cut.box = QRectF(150, 150, 100, 100);
    cut.shape.feather = 0;
    // One cutter serves all the renders below, so whatever it keeps between calls must follow the
    // strokes as they are added and taken away.
    FaceCutter cutter(photo);
    const CutGeometry g = cutGeometry(cut.box, cut.shape);
    const QPointF centre = g.centre;
    const QPointF corner = g.toFace().inverted().map(QPointF(4, 4));  // outside the ellipse
    const auto alphaAt = [&](QPointF inPhoto) {
        const QImage& face = cutter.render(cut, {});
        return qAlpha(face.pixel(g.toFace().map(inPhoto).toPoint()));
    };
    EXPECT_EQ(alphaAt(centre), 255);
    EXPECT_EQ(alphaAt(corner), 0);
    cut.strokes.push_back({true, 10, {centre - QPointF(20, 0), centre + QPointF(20, 0)}});
    EXPECT_EQ(alphaAt(centre), 0);
    // 30 photo pixels below the stroke's line is beyond its size of 10, so the erasing must stay
    // local.
    EXPECT_EQ(alphaAt(centre + QPointF(0, 30)), 255);
    // A stroke of a single point must paint too, and restoring works even where the ellipse had
    // hidden the photo.
    cut.strokes.push_back({false, 6, {corner}});
    EXPECT_EQ(alphaAt(corner), 255);
    // Taking the last stroke back undoes it alone.
    cut.strokes.pop_back();
    EXPECT_EQ(alphaAt(corner), 0);
    EXPECT_EQ(alphaAt(centre), 0);
}

TEST(FaceRequest, OptionsByName) {
    // Some limits are tried from both sides, such as feather 90 and 91. GREY shows that case is
    // ignored, and a box of zero width is refused although it has four numbers.
    const struct {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"style", "ink", true},        {"style", "GREY", true},     {"style", "sepia", false},
        {"levels", "2", true},         {"levels", "9", false},      {"levels", "four", false},
        {"threshold", "0", true},      {"threshold", "256", false}, {"brightness", "-100", true},
        {"contrast", "101", false},    {"gamma", "0.5", true},      {"gamma", "0", false},
        {"gamma", "nan", false},       {"feather", "90", true},       {"feather", "91", false},    {"margin", "151", false},
        {"angle", "-45", true},        {"angle", "46", false},      {"face-index", "3", true},
        {"face-index", "-1", false},   {"face-box", "1,2,3,4", true}, {"face-box", "1,2,0,4", false},
        {"face-box", "1,2,3", false},  {"colour", "red", false},
    };
    for (const auto& c : cases) {
        FaceRequest r;
        QString error;
        EXPECT_EQ(setFaceOption(r, c.name, c.value, error), c.ok) << c.name << " " << c.value;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name << " " << c.value;
    }
    FaceRequest r;
    QString error;
    ASSERT_TRUE(setFaceOption(r, "face-box", "10,20,30,40", error));
    EXPECT_EQ(r.box, QRect(10, 20, 30, 40));
    ASSERT_TRUE(setFaceOption(r, "threshold", "77", error));
    EXPECT_EQ(r.look.threshold, 77);
}

TEST(FaceRequest, WhatCannotBeMade) {
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(QColor(90, 140, 200));
    const Photo photo = photoOf(blank);
    FaceRequest r;
    MadeFace made = makeFaceFromPhoto(photo, r);
    EXPECT_EQ(made.problem, FaceProblem::NoFace);
    EXPECT_TRUE(made.face.isNull());
    EXPECT_FALSE(made.message().isEmpty());
    r.box = QRect(400, 400, 20, 20);
    EXPECT_EQ(makeFaceFromPhoto(photo, r).problem, FaceProblem::BoxOutside);
    // A drawn box always makes a face.
    r.box = QRect(100, 100, 80, 80);
    made = makeFaceFromPhoto(photo, r);
    EXPECT_EQ(made.problem, FaceProblem::None);
    EXPECT_FALSE(made.face.isNull());
    // The box is still a good one here, so the problem can only come from the bytes.
    EXPECT_EQ(makeFaceFromPhoto(QByteArray("nope"), r).problem, FaceProblem::Photo);
}

}  // namespace
