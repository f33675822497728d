#include "assets/FolderListing.h"
#include "composition/BodyTemplate.h"
#include "platform/AssetFolder.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kCache = fs::path(MUGSMITH_SOURCE_DIR) / "starter" / "cache";

// The pictures of a folder of the pack as the lists show them, those whose
// name ends in `ext` alone.
std::vector<std::string> picturesOf(const std::string& folder, const std::string& ext) {
    std::vector<std::string> files, kept;
    ListFiles(AssetFolder(kCache), folder, files, true);
    for (const std::string& f : files)
        if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0) kept.push_back(f);
    return kept;
}

// Every picture of a folder decodes, has the given size and a see-through
// corner (bodies and faces are laid over other pictures).
void expectPictures(const std::string& folder, size_t atLeast, QSize size) {
    const std::vector<std::string> files = picturesOf(folder, ".png");
    EXPECT_GE(files.size(), atLeast) << folder;
    for (const auto& f : files) {
        const QImage img = decodePicture(testutil::readFile(f));
        ASSERT_FALSE(img.isNull()) << f;
        EXPECT_EQ(img.size(), size) << f;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << f;
    }
}

TEST(StarterPack, HasUsableBodyAndFaceCategories) {
    std::vector<std::string> bodies, faces;
    ListSubfolders(AssetFolder(kCache), "body", bodies);
    ListSubfolders(AssetFolder(kCache), "face", faces);
    EXPECT_GE(bodies.size(), 2u);
    EXPECT_GE(faces.size(), 3u);
    for (const auto& cat : bodies) {
        expectPictures("body/" + cat + "/no face", 4, QSize(560, 600));
        expectPictures("body/" + cat + "/have face", 2, QSize(560, 600));
    }
    for (const auto& cat : faces) expectPictures("face/" + cat, 6, QSize(240, 240));

    // Moving faces a newcomer sees at once: whole, moving, see-through around.
    std::vector<std::string> moving;
    for (const auto& cat : faces)
        for (const std::string& f : picturesOf("face/" + cat, ".gif")) moving.push_back(f);
    EXPECT_GE(moving.size(), 2u);
    for (const auto& f : moving) {
        const gif::Decoded d = gif::decode(testutil::readFile(f));
        ASSERT_TRUE(d.error.isEmpty()) << f << d.error.toStdString();
        EXPECT_GT(d.frames.size(), 1u) << f;
        EXPECT_EQ(d.frames[0].size(), QSize(240, 240)) << f;
        EXPECT_EQ(d.plays, 0) << f;
        for (const QImage& frame : d.frames) EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 0) << f;
    }
}

// What a newcomer gets from the bodies: every body named and tagged by a
// template, empty heads whose face places are found in the picture, moving
// bodies whose head moves, and bodies with a face of their own that only a
// template gives a face place.
TEST(StarterPack, BodiesHaveTemplatesAndFacePlaces) {
    std::vector<std::string> categories;
    ListSubfolders(AssetFolder(kCache), "body", categories);
    EXPECT_GE(categories.size(), 4u);
    int emptyHeads = 0, movingHeads = 0, templateFaces = 0;
    for (const auto& cat : categories) {
        for (const char* kind : {"no face", "have face"}) {
            std::vector<std::string> files;
            ListFiles(AssetFolder(kCache), "body/" + cat + "/" + kind, files, true);
            for (const auto& f : files) {
                const QString path = QString::fromStdString(f);
                std::vector<QImage> frames;
                if (path.endsWith(".gif")) {
                    frames = gif::decode(testutil::readFile(f)).frames;
                } else {
                    frames.push_back(decodePicture(testutil::readFile(f)));
                }
                ASSERT_FALSE(frames.empty()) << f;
                const BodyFacts facts = bodyFacts(path, frames, {}, {});
                EXPECT_TRUE(facts.fromTemplate) << f;
                EXPECT_TRUE(facts.templateError.isEmpty()) << facts.templateError.toStdString();
                EXPECT_FALSE(facts.name.isEmpty()) << f;
                EXPECT_GE(facts.tags.size(), 2) << f;
                const std::vector<SlotTrack> found = findSlotTracks(frames);
                if (std::string(kind) == "no face") {
                    ASSERT_EQ(found.size(), 1u) << f;
                    ++emptyHeads;
                    if (frames.size() > 1) {
                        EXPECT_TRUE(found[0].moves()) << f;
                        movingHeads += found[0].moves();
                    }
                } else {
                    EXPECT_TRUE(found.empty()) << f;
                    templateFaces += !facts.faceSlots.empty();
                }
            }
        }
    }
    EXPECT_GE(emptyHeads, 24);
    EXPECT_GE(movingHeads, 4);
    EXPECT_GE(templateFaces, 3);
}

}  // namespace
