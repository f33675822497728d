/*
 * Checks the folder listing helpers against real files, folders and links made in a sandbox.
 * ListFiles and ListSubfolders take an AssetFolder built on the sandbox root plus a folder
 * relative to it, and append what they find to the caller's vector. Cases about which entries
 * count sort the result first, while the natural order test compares it as it comes. One test
 * watches the event loop during a listing, and the last covers the plain text helper
 * TextAfterLast.
 */
#include "assets/FolderListing.h"
#include "platform/AssetFolder.h"
#include "support/TestUtils.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using testutil::SandboxDir;

// Takes a copy, so the caller's vector keeps the order in which the listing filled it.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FolderListing, ListFilesCases) {
    SandboxDir box;
    box.write("cat/face.png", "x");
    box.write("cat/notes.txt", "x");
    box.mkdir("cat/folder.png");
    box.write("mixed/A.PNG", "x");
    box.write("mixed/b.Png", "x");
    box.write("mixed/c.png.txt", "x");
    box.write("mixed/.hidden.png", "x");
    box.write("mixed/c.jpg", "x");
    box.write("mixed/d.JPEG", "x");
    box.write("mixed/e.bmp", "x");
    box.write("中文 分类/脸 1.png", "x");
    box.mkdir("empty");
    // The target holds a picture, so an empty result for "linked" comes from the link and not from
    // a lack of files.
    std::filesystem::create_symlink(box / "cat", box / "linked");
    const AssetFolder assets(box.path());
    const std::string root = box.path().string();

    struct Case {
        const char* name;
        std::string folder;
        bool withPath;
        std::vector<std::string> expected;
    };
    // With withPath the entries are full paths below root, otherwise bare file names. "cat/../cat"
    // leads back to a folder that has a picture, yet it must list nothing, like a missing folder.
    const std::vector<Case> cases = {
        {"OnlyPictureFiles", "cat", true, {root + "/cat/face.png"}},
        {"TrailingSlashNotDoubled", "cat/", true, {root + "/cat/face.png"}},
        {"KindsInAnyCaseHiddenLeftOut", "mixed", false, {"A.PNG", "b.Png", "c.jpg", "d.JPEG"}},
        {"SpacesAndChinese", "中文 分类", true, {root + "/中文 分类/脸 1.png"}},
        {"EmptyFolder", "empty", true, {}},
        {"MissingFolder", "nowhere", true, {}},
        {"FolderBehindALink", "linked", true, {}},
        {"WayUpAndBack", "cat/../cat", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> result;
        // The vector starts empty, so here the returned count equals the number of files found.
        EXPECT_EQ(ListFiles(assets, c.folder, result, c.withPath), static_cast<int>(c.expected.size()));
        EXPECT_EQ(sorted(result), c.expected);
    }
}

// Ten pictures saved as 1..10 list as 1..10, and folders by name, whatever
// order the file system keeps (hash order here).
TEST(FolderListing, ListsInNaturalOrderAndCountsEarlierEntries) {
    SandboxDir box;
    for (int i : {6, 9, 10, 5, 1, 7, 2, 3, 4, 8}) box.write("f/" + std::to_string(i) + ".jpg", "x");
    box.write("f/11.GIF", "x");
    std::vector<std::string> result{"earlier"};
    // The return value is the size of the whole vector: eleven files plus the entry that was
    // already there make 12.
    EXPECT_EQ(ListFiles(AssetFolder(box.path()), "f", result, false), 12);
    EXPECT_EQ(result, (std::vector<std::string>{"earlier", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg",
                                                "7.jpg", "8.jpg", "9.jpg", "10.jpg", "11.GIF"}));

    for (const char* name : {"生气", "b10", "开心", "B2", "a"}) box.mkdir(std::string("cats/") + name);
    std::vector<std::string> folders;
    ListSubfolders(AssetFolder(box.path()), "cats", folders);
    // Folders follow the same rule as files: B2 precedes b10 because case is ignored and numbers
    // compare by value.
    EXPECT_EQ(folders, (std::vector<std::string>{"a", "B2", "b10", "开心", "生气"}));
}

TEST(FolderListing, ListFilesDispatchesEventsBetweenFiles) {
    SandboxDir box;
    box.write("f/a.png", "x");
    box.write("f/b.png", "x");
    // A handler that queues itself again runs once per dispatch; the
    // context object drops what is still queued when the test ends.
    QObject context;
    int dispatches = 0;
    // Each run queues the next one, so the counter grows by one each time the event loop gets to
    // run the timer.
    std::function<void()> again = [&] {
        ++dispatches;
        QTimer::singleShot(0, &context, again);
    };
    QTimer::singleShot(0, &context, again);
    std::vector<std::string> result;
    // Nothing else in this test runs the event loop, so the dispatches counted below happen inside
    // this call.
    ListFiles(AssetFolder(box.path()), "f", result, false);
    EXPECT_GE(dispatches, 2);  // after each of the two files
}

TEST(FolderListing, ListSubfoldersCases) {
    SandboxDir box;
    box.mkdir("body/A");
    box.mkdir("body/猫 猫");
    box.write("body/file.png", "x");
    box.mkdir("body/.git");
    box.mkdir("elsewhere");
    std::filesystem::create_symlink(box / "elsewhere", box / "body/linked");
    box.write("flat/file.png", "x");
    const AssetFolder assets(box.path());
    std::vector<std::string> result;
    ListSubfolders(assets, "body", result);
    EXPECT_EQ(sorted(result), (std::vector<std::string>{"A", "猫 猫"}));

    // A folder with files but no subfolders, a missing one and a link to a real folder all leave
    // the vector empty.
    for (const char* folder : {"flat", "missing", "body/linked"}) {
        std::vector<std::string> none;
        ListSubfolders(assets, folder, none);
        EXPECT_TRUE(none.empty()) << folder;
    }
}

// The result is empty both when the separator is absent and when it ends the text, so callers
// can't tell these apart. The "::" case shows that the whole separator is skipped, not just its
// first character.
TEST(FolderListing, TextAfterLastCases) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"图层2\\14", "\\", "14"},
        {"a\\b\\c\\d", "\\", "d"},
        {"no separator", "\\", ""},
        {"ends with\\", "\\", ""},
        {"a::b::c", "::", "c"},
        {"", "\\", ""},
    };
    for (const auto& [text, sep, expected] : cases) EXPECT_EQ(TextAfterLast(text, sep), expected) << text;
}

}  // namespace
