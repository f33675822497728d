// Pictures read from a confined folder: refused names cost nothing that
// stays, so a long batch of hostile names leaves the folder usable.
#include "PictureSource.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Counts through Linux's /proc. The iterator's own descriptor is in each count, so it cancels out
// when two counts are compared.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(ConfinedPictures, RefusedNamesLeaveNoDescriptorsOpen) {
    const testutil::SandboxDir dir;
    dir.write("pics/body.png", testutil::makePng(8, 8, Qt::red));
    dir.mkdir("pics/sub/deeper");
    // The link's target is a real picture inside pics, so the refusal is owed to the link and not
    // to where it leads.
    fs::create_symlink(dir / "pics/body.png", dir / "pics/sub/link.png");
    const ConfinedPictures pictures(dir / "pics");
    // Taken once pictures exists, so that a descriptor it holds for its lifetime is in both
    // counts.
    const std::size_t before = openDescriptors();
    const QString refused[] = {"sub/../body.png", "sub/deeper/../../body.png", "sub/link.png", "sub/deeper", "/etc/passwd",
                               "sub/gone.png"};
    // Each of the six names comes up at least 1666 times, so even a leak on one kind of refusal
    // shows.
    for (int i = 0; i < 10000; ++i) {
        const QString& name = refused[i % std::size(refused)];
        EXPECT_TRUE(pictures.versionOf(name).isEmpty()) << name.toStdString();
        const PictureBytes got = pictures.read(name);
        ASSERT_FALSE(got.error.isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(openDescriptors(), before);
    const PictureBytes body = pictures.read("body.png");
    EXPECT_TRUE(body.error.isEmpty()) << body.error.toStdString();
    EXPECT_TRUE(body.bytes.startsWith("\x89PNG"));
}

}  // namespace
