/*
 * Checks that the starter pack in the source tree can be used as it stands. The categories are
 * found by listing the body and face folders, so a newly added one is tested without changes here.
 * Still pictures go through expectPictures, while moving faces are gathered and decoded in the
 * test itself.
 */
#include "assets/FolderListing.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Every picture of a folder decodes, has the given size and a see-through
// corner (bodies and faces are laid over other pictures).
void expectPictures(const fs::path& folder, size_t atLeast, QSize size) {
    std::vector<std::string> files;
    ListFiles(folder, "*.png", files, true);
    // A lower bound, so pictures may be added freely. It also keeps an empty or missing folder
    // from passing unnoticed, as the loop would then check nothing.
    EXPECT_GE(files.size(), atLeast) << folder;
    for (const auto& f : files) {
        const QImage img = decodePicture(testutil::readFile(f));
        // A failed ASSERT leaves only this helper, so the caller goes on to the next folder.
        ASSERT_FALSE(img.isNull()) << f;
        EXPECT_EQ(img.size(), size) << f;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << f;
    }
}

TEST(StarterPack, HasUsableBodyAndFaceCategories) {
    const fs::path cache = fs::path(MUGSMITH_SOURCE_DIR) / "starter" / "cache";
    std::vector<std::string> bodies, faces;
    ListSubfolders(cache / "body", bodies);
    ListSubfolders(cache / "face", faces);
    EXPECT_GE(bodies.size(), 2u);
    EXPECT_GE(faces.size(), 3u);
    for (const auto& cat : bodies) {
        expectPictures(cache / "body" / cat / "no face", 4, QSize(560, 600));
        expectPictures(cache / "body" / cat / "have face", 2, QSize(560, 600));
    }
    for (const auto& cat : faces) expectPictures(cache / "face" / cat, 6, QSize(240, 240));

    // Moving faces a newcomer sees at once: whole, moving, see-through around.
    std::vector<std::string> moving;
    // ListFiles appends, so moving collects the files of all face categories, and the minimum of
    // two applies to the total, not to each category.
    for (const auto& cat : faces) ListFiles(cache / "face" / cat, "*.gif", moving, true);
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

}  // namespace
