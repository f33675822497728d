/*
 * Feeds encoded picture bytes to the face finder and compares the problem, photo size and boxes it
 * returns with the annotated truth. The helper matched() pairs each true box with at most one free
 * found box at IoU 0.5 or more, so misses and surplus boxes can be counted separately. Some tests
 * allow a small error over the whole photo set, while others demand exact results. The small and
 * turned cases alter photo and truth by the same mapping before asking the finder. The last tests
 * cover the result without faces and the JSON text of boxes.
 */
#include "FacePhotos.h"
#include "faces/FaceFinding.h"
#include "support/TestUtils.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <gtest/gtest.h>

namespace {

using facephotos::bytes;

TEST(FaceFinding, FindsTheAnnotatedFacesWithFewExtras) {
    int truth = 0, hits = 0, extras = 0;
    for (const auto& photo : facephotos::annotated()) {
        const FoundFaces found = findFacesInPhoto(bytes(photo.file));
        ASSERT_EQ(found.problem, PhotoProblem::None) << photo.file;
        // A found box counts once at most, so m never exceeds either list's size and the
        // subtraction below can't go negative.
        const int m = facephotos::matched(photo.faces, found.faces);
        truth += static_cast<int>(photo.faces.size());
        hits += m;
        extras += static_cast<int>(found.faces.size()) - m;
        // Starting at 1 keeps k - 1 from wrapping around, and lists of zero or one box compare
        // nothing.
        for (size_t k = 1; k < found.faces.size(); ++k)
            EXPECT_GE(found.faces[k - 1].width() * found.faces[k - 1].height(),
                      found.faces[k].width() * found.faces[k].height())
                << photo.file << ": not biggest first";
    }
    // Fixes the base of the limits below: with 18 true boxes, 17 hits allow one miss over all
    // photos together.
    ASSERT_EQ(truth, 18);
    EXPECT_GE(hits, 17) << "recall " << hits << "/" << truth;
    EXPECT_LE(extras, 2);
}

TEST(FaceFinding, EachPortraitHasOneFace) {
    for (const char* name : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
        const FoundFaces found = findFacesInPhoto(bytes(name));
        ASSERT_EQ(found.problem, PhotoProblem::None) << name;
        EXPECT_EQ(found.photoSize, QSize(512, 512));
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_EQ(found.faces.size(), 1u) << name;
        // A face of a head-and-shoulders portrait: between a tenth and half
        // of the width, in the upper two thirds.
        const QRect f = found.faces.front();
        // For 512 pixels a tenth is 51.2, so 51 is the narrowest width that passes; the centre
        // must lie above 512 * 2 / 3 = 341.
        EXPECT_GT(f.width(), 50) << name;
        EXPECT_LT(f.width(), 256) << name;
        EXPECT_LT(f.center().y(), 512 * 2 / 3) << name;
    }
}

// PNG is lossless, so the finder gets exactly the scaled or turned pixels.
QByteArray png(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

facephotos::Annotated annotatedPhoto(const std::string& file) {
    for (const auto& photo : facephotos::annotated())
        if (photo.file == file) return photo;
    // An unknown name gives an empty face list, which the caller's assertion on photo.faces
    // catches.
    return {file, {}};
}

// Photos whose faces are small or turned: a quarter-size copy (faces of
// 16-22 pixels, found on a copy scaled up with the detector's weaker
// guesses) and copies turned 40 degrees (found on a copy turned back).
TEST(FaceFinding, SmallAndTurnedFacesAreFoundWhereTheyAre) {
    struct Case {
        const char* file;
        double quarter;  // 1 or 0.25
        double degrees;
        int atLeast;     // faces found of the truth's
    };
    const Case cases[] = {
        {"2008_001009.jpg", 0.25, 0, 2},
        {"2008_001322.jpg", 1, 40, 3},
        {"2008_001322.jpg", 1, -40, 3},
        {"2007_007763.jpg", 1, -40, 4},
    };
    for (const Case& c : cases) {
        const auto photo = annotatedPhoto(c.file);
        ASSERT_FALSE(photo.faces.empty()) << c.file;
        QImage image;
        ASSERT_TRUE(image.loadFromData(bytes(c.file)));
        image = image.convertToFormat(QImage::Format_RGB32);
        std::vector<QRect> truth;
        if (c.quarter != 1) {
            // Truth boxes shrink by the same factor and are then rounded: a face 80 pixels wide
            // becomes 20.
            image = image.scaled(image.size() * c.quarter, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            for (const QRect& f : photo.faces)
                truth.push_back(QRectF(f.x() * c.quarter, f.y() * c.quarter, f.width() * c.quarter,
                                       f.height() * c.quarter).toRect());
        } else {
            QTransform map;
            // This call fills map, so it must come before the loop that turns the truth boxes with
            // it.
            image = facephotos::turned(image, c.degrees, map);
            for (const QRect& f : photo.faces) truth.push_back(facephotos::turnedBox(f, map));
        }
        const FoundFaces found = findFacesInPhoto(png(image));
        ASSERT_EQ(found.problem, PhotoProblem::None) << c.file;
        const int hits = facephotos::matched(truth, found.faces);
        EXPECT_GE(hits, c.atLeast) << c.file << " at " << c.quarter << ", " << c.degrees << " degrees";
        // Stricter than the test over all photos: one box that matches no true face fails the
        // case.
        EXPECT_EQ(static_cast<int>(found.faces.size()), hits) << c.file << ": boxes where no face is";
    }
}

// The copies turned each way add no second box for a face found upright,
// and do not move its box.
TEST(FaceFinding, TurnedCopiesKeepTheUprightBoxes) {
    for (const auto& photo : facephotos::annotated()) {
        const QByteArray b = bytes(photo.file);
        // Vector equality also covers the order of the boxes and each exact coordinate.
        EXPECT_EQ(findFacesInPhoto(b, TurnedFaces::Search).faces, findFacesInPhoto(b, TurnedFaces::Skip).faces)
            << photo.file;
    }
}

TEST(FaceFinding, APictureWithoutFacesGivesNone) {
    const FoundFaces found = findFacesInPhoto(testutil::makePng(300, 200, QColor(120, 160, 200)));
    // Finding no face is a normal result and must not be reported as a problem.
    EXPECT_EQ(found.problem, PhotoProblem::None);
    EXPECT_TRUE(found.faces.empty());
    EXPECT_EQ(facesAsJson(found.faces), "[]");
}

TEST(FaceFinding, BoxesAsJson) {
    EXPECT_EQ(facesAsJson({QRect(10, 20, 30, 40), QRect(1, 2, 3, 4)}),
              "[{\"x\": 10, \"y\": 20, \"width\": 30, \"height\": 40}, "
              "{\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4}]");
}

}  // namespace
