/*
 * Checks folder listing and a small text helper against real files in sandboxes. Listings come in
 * the file system's order, so a test either sorts the result or builds its expectation by walking
 * the same folder. ListFiles appends to the caller's vector and returns its whole size, so the
 * tests pass an empty vector unless earlier entries matter. It also lets waiting events run
 * between files.
 */
#include "assets/FolderListing.h"
#include "support/TestUtils.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testutil::SandboxDir;

// Works on a copy, so the caller's vector keeps its order. Sorting is by bytes: ".hidden.png"
// (0x2E) precedes "A.PNG" (0x41) and "b.Png" (0x62), and expected lists must be written that way.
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
    box.write("中文 分类/脸 1.png", "x");
    box.mkdir("empty");
    const std::string root = box.path().string();

    struct Case {
        const char* name;
        std::string folder;
        std::string pattern;
        bool withPath;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"OnlyFilesMatchTheExtension", root + "/cat", "*.png", true, {root + "/cat/face.png"}},
        {"TrailingSlashNotDoubled", root + "/cat/", "*.png", true, {root + "/cat/face.png"}},
        {"CaseIgnoredHiddenIncluded", root + "/mixed", "*.png", false, {".hidden.png", "A.PNG", "b.Png"}},
        {"JpgPattern", root + "/mixed", "*.jpg", false, {"c.jpg"}},
        {"SpacesAndChinese", root + "/中文 分类", "*.png", true, {root + "/中文 分类/脸 1.png"}},
        {"EmptyFolder", root + "/empty", "*.png", true, {}},
        {"MissingFolder", root + "/nowhere", "*.png", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> result;
        // The vector is new for each case, so the returned total equals this case's matches; a
        // missing folder gives 0, just like an empty one.
        EXPECT_EQ(ListFiles(c.folder, c.pattern, result, c.withPath), static_cast<int>(c.expected.size()));
        EXPECT_EQ(sorted(result), c.expected);
    }
}

TEST(FolderListing, ListFilesAppendsInFileSystemOrderAndCountsEarlierEntries) {
    SandboxDir box;
    // 7 and 12 share no factor, so this yields each number from 0 to 11 once but out of order (0,
    // 7, 2, 9, ...).
    for (int i = 0; i < 12; ++i) box.write("f/" + std::to_string(i * 7 % 12) + ".png", "x");
    std::vector<std::string> fsOrder;
    for (const auto& e : std::filesystem::directory_iterator(box / "f")) fsOrder.push_back(e.path().filename().string());

    std::vector<std::string> result{"earlier"};
    // One earlier entry plus twelve files makes 13.
    EXPECT_EQ(ListFiles(box / "f", "*.png", result, false), 13);
    EXPECT_EQ(std::vector<std::string>(result.begin() + 1, result.end()), fsOrder);
}

TEST(FolderListing, ListFilesDispatchesEventsBetweenFiles) {
    SandboxDir box;
    box.write("f/a.png", "x");
    box.write("f/b.png", "x");
    bool ran = false;
    std::vector<std::string> seenWhenRun;
    std::vector<std::string> result;
    // A zero timer waits until events are processed, so it must be queued before the call. Holding
    // result by reference lets it copy the half-filled list.
    QTimer::singleShot(0, [&] {
        ran = true;
        seenWhenRun = result;
    });
    ListFiles(box / "f", "*.png", result, false);
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenWhenRun.size(), 1u);  // ran after the first file, before the second
}

TEST(FolderListing, ListSubfoldersCases) {
    SandboxDir box;
    box.mkdir("body/A");
    box.mkdir("body/猫 猫");
    box.write("body/file.png", "x");
    box.write("flat/file.png", "x");
    std::vector<std::string> result;
    ListSubfolders(box / "body", result);
    EXPECT_EQ(sorted(result), (std::vector<std::string>{"A", "猫 猫"}));

    for (const char* folder : {"flat", "missing"}) {
        std::vector<std::string> none;
        ListSubfolders(box / folder, none);
        EXPECT_TRUE(none.empty()) << folder;
    }
}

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
