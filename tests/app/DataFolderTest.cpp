#include "app/DataFolder.h"
#include "support/TestUtils.h"

#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString kGallery = QString::fromUtf8("默认图库");

std::string read(const fs::path& p) { return testutil::readFile(p).toStdString(); }

// A starter pack like the installed one: presets, a body and a face category.
struct StarterPack {
    testutil::SandboxDir dir;
    StarterPack() {
        dir.write("config/word1.txt", "pack 1");
        dir.write("config/word2.txt", "pack 2");
        dir.write("cache/body/beans/no face/1.png", testutil::makePng(4, 4, Qt::red));
        dir.write("cache/face/happy/1.png", testutil::makePng(4, 4, Qt::blue));
    }
    fs::path path() const { return dir.path(); }
};

}  // namespace

TEST(DataFolder, UserDataFolderFollowsXdgDataHomeOnlyWhenAbsolute) {
    const struct {
        const char* xdg;
        const char* home;
        fs::path want;
    } cases[] = {
        {"/data/alice", "/home/alice", "/data/alice/Mugsmith"},
        {nullptr, "/home/alice", "/home/alice/.local/share/Mugsmith"},
        {"", "/home/alice", "/home/alice/.local/share/Mugsmith"},
        {"relative/share", "/home/alice", "/home/alice/.local/share/Mugsmith"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datafolder::userDataFolder(c.xdg, c.home), c.want) << (c.xdg ? c.xdg : "(unset)");
    }
}

// Beside the program when it may be written there; never below /usr, where
// even root keeps its hands off installed files.
TEST(DataFolder, ChoosesTheProgramFolderOnlyWhenItCanBeWritten) {
    testutil::SandboxDir box;
    const fs::path user = box / "user-data";
    EXPECT_EQ(datafolder::choose(box.path(), user), box.path());
    EXPECT_EQ(datafolder::choose("/usr/lib/mugsmith", user), user);
    EXPECT_EQ(datafolder::choose("/usr/bin/../lib/mugsmith", user), user);
    EXPECT_EQ(datafolder::choose(box / "missing", user), user);
    if (geteuid() != 0) {  // root may write any folder
        const fs::path locked = box.mkdir("locked");
        ::chmod(locked.c_str(), 0555);
        EXPECT_EQ(datafolder::choose(locked, user), user);
        ::chmod(locked.c_str(), 0755);
    }
    EXPECT_EQ(datafolder::installedStarterPack("/usr/lib/mugsmith"), fs::path("/usr/share/mugsmith/starter"));
}

TEST(DataFolder, FirstStartLaysInTheStarterPackAndTheDefaultGallery) {
    StarterPack pack;
    testutil::SandboxDir home;
    const fs::path data = home / ".local/share/Mugsmith";
    ASSERT_TRUE(datafolder::layInStarterPack(pack.path(), data, kGallery));
    EXPECT_EQ(read(data / "config/word1.txt"), "pack 1");
    EXPECT_EQ(read(data / "config/word2.txt"), "pack 2");
    EXPECT_TRUE(fs::is_regular_file(data / "cache/body/beans/no face/1.png"));
    EXPECT_TRUE(fs::is_regular_file(data / "cache/face/happy/1.png"));
    EXPECT_TRUE(fs::is_directory(data / "cache/My picture" / kGallery.toStdString()));
    // Nothing is left aside from the whole-folder copies.
    for (const auto& entry : fs::directory_iterator(data / "cache")) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }
}

// What the user has stays as it is: their presets, their own face
// categories, their galleries; only what is missing is laid in.
TEST(DataFolder, LaterStartsNeverReplaceWhatTheUserHas) {
    StarterPack pack;
    testutil::SandboxDir data;
    data.write("config/word1.txt", "mine");
    data.write("config/config.ini", "[site]\r\nSiteBase=http://127.0.0.1:9\r\n");
    data.write("cache/face/own/1.png", "my face");
    data.write("cache/My picture/trip/1.jpg", "my picture");

    ASSERT_TRUE(datafolder::layInStarterPack(pack.path(), data.path(), kGallery));
    ASSERT_TRUE(datafolder::layInStarterPack(pack.path(), data.path(), kGallery));
    EXPECT_EQ(read(data / "config/word1.txt"), "mine");
    EXPECT_EQ(read(data / "config/word2.txt"), "pack 2");
    EXPECT_EQ(read(data / "config/config.ini"), "[site]\r\nSiteBase=http://127.0.0.1:9\r\n");
    EXPECT_EQ(read(data / "cache/face/own/1.png"), "my face");
    EXPECT_FALSE(fs::exists(data / "cache/face/happy")) << "a face folder of the user's own was filled up";
    EXPECT_TRUE(fs::is_regular_file(data / "cache/body/beans/no face/1.png"));
    EXPECT_EQ(read(data / "cache/My picture/trip/1.jpg"), "my picture");
    EXPECT_FALSE(fs::exists(data / "cache/My picture" / kGallery.toStdString()));
}

// A data folder that cannot be made (a file stands in its way) is reported,
// not thrown, and the program starts with what there is.
TEST(DataFolder, AFolderThatCannotBeMadeIsReported) {
    StarterPack pack;
    testutil::SandboxDir box;
    box.write("blocked", "a file");
    EXPECT_FALSE(datafolder::layInStarterPack(pack.path(), box / "blocked/Mugsmith", kGallery));
}
