/*
 * Runs the face finder on real photos and compares its boxes with hand-annotated ones, then checks
 * single portraits, a plain picture and the JSON form. Found and true boxes are paired by
 * facephotos::matched, and the counts are summed over all photos before they are judged.
 */
#include "FacePhotos.h"
#include "faces/FaceFinding.h"
#include "support/TestUtils.h"

#include <QImageReader>
#include <gtest/gtest.h>

namespace {

using facephotos::bytes;

TEST(FaceFinding, FindsTheAnnotatedFacesWithFewExtras) {
    int truth = 0, hits = 0, extras = 0;
    for (const auto& photo : facephotos::annotated()) {
        const FoundFaces found = findFacesInPhoto(bytes(photo.file));
        ASSERT_EQ(found.problem, PhotoProblem::None) << photo.file;
        const int m = facephotos::matched(photo.faces, found.faces);
        truth += static_cast<int>(photo.faces.size());
        hits += m;
        extras += static_cast<int>(found.faces.size()) - m;
        // Starts at 1 to compare each box with the one before it; with no box or one box there is
        // nothing to compare.
        for (size_t k = 1; k < found.faces.size(); ++k)
            EXPECT_GE(found.faces[k - 1].width() * found.faces[k - 1].height(),
                      found.faces[k].width() * found.faces[k].height())
                << photo.file << ": not biggest first";
    }
    // Guards the two limits below: if the annotations failed to load, there would be no extras to
    // count and the result would say nothing about the finder.
    ASSERT_EQ(truth, 18);
    EXPECT_GE(hits, 17) << "recall " << hits << "/" << truth;
    EXPECT_LE(extras, 2);
}

TEST(FaceFinding, EachPortraitHasOneFace) {
    for (const char* name : {"grace_hopper_512x512.jpg", "astronaut.png"}) {
        const FoundFaces found = findFacesInPhoto(bytes(name));
        ASSERT_EQ(found.problem, PhotoProblem::None) << name;
        EXPECT_EQ(found.photoSize, QSize(512, 512));
        ASSERT_EQ(found.faces.size(), 1u) << name;
        // A face of a head-and-shoulders portrait: between a tenth and half
        // of the width, in the upper two thirds.
        const QRect f = found.faces.front();
        EXPECT_GT(f.width(), 50) << name;
        EXPECT_LT(f.width(), 256) << name;
        EXPECT_LT(f.center().y(), 512 * 2 / 3) << name;
    }
}

TEST(FaceFinding, APictureWithoutFacesGivesNone) {
    const FoundFaces found = findFacesInPhoto(testutil::makePng(300, 200, QColor(120, 160, 200)));
    // Finding no face is a normal answer, not a problem with the photo.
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
