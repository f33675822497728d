// Where the composer writes: names from scenes stay inside the output
// folder, checked and written through the same open folders.
#include "OutputPath.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The name is resolved first, the folder swapped next and the picture written last, so the target
// has to stay bound to the folder that was checked and not to its path.
TEST(OutputFolder, WritesWhereTheNameWasCheckedEvenWhenTheFolderIsSwapped) {
    // A sub-folder replaced by a link out of the output folder between the
    // check and the write put the picture outside.
    testutil::SandboxDir box;
    const fs::path out = box.mkdir("out");
    box.mkdir("out/sub");
    box.mkdir("elsewhere");
    OutputFolder folder;
    QString error;
    ASSERT_TRUE(folder.open(out, error)) << error.toStdString();
    const OutputTarget target = folder.resolve("sub/x.jpg", error);
    ASSERT_TRUE(target) << error.toStdString();
    // Renaming keeps the checked folder itself alive as out/old, while the name sub now leads to
    // elsewhere. A write that walked the path again would put x.jpg there.
    fs::rename(out / "sub", out / "old");
    fs::create_directory_symlink(box / "elsewhere", out / "sub");
    ASSERT_TRUE(writeOutput(target, "picture", error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(out / "old/x.jpg"), "picture");
    EXPECT_TRUE(fs::is_empty(box / "elsewhere"));
}

TEST(OutputFolder, NamesFromScenesStayInside) {
    testutil::SandboxDir box;
    const fs::path out = box / "made/on/demand";
    OutputFolder folder;
    QString error;
    ASSERT_TRUE(folder.open(out, error)) << error.toStdString();
    // Checked before the mkdir of sub below, which would make the missing parents too and hide a
    // failure of open to make them.
    ASSERT_TRUE(fs::is_directory(out));
    box.mkdir("elsewhere");
    box.mkdir("made/on/demand/sub");
    fs::create_directory_symlink(box / "elsewhere", out / "link");
    // victim.jpg does not exist, so this link dangles. A write that followed it would create the
    // file, and elsewhere would no longer be empty at the end.
    fs::create_symlink(box / "elsewhere/victim.jpg", out / "trap.jpg");
    struct Case {
        const char* name;
        QString output;
        const char* says;  // null: accepted
    };
    // The cases run in order on one folder. The two depth cases sit on either side of the limit:
    // kMaxOutputFolders folders before the file name pass, one more is refused.
    const Case cases[] = {
        {"plain", "a.jpg", nullptr},
        {"in a sub-folder", "sub/./b.png", nullptr},
        {"absolute", QString::fromStdString((box / "elsewhere/x.jpg").string()), "is absolute"},
        {"parent", "../x.jpg", "leaves the output folder"},
        {"parent within", "sub/../../x.jpg", "leaves the output folder"},
        {"linked folder", "link/x.jpg", "through a symbolic link"},
        {"linked file", "trap.jpg", "is a symbolic link"},
        {"NUL", QStringLiteral("x.jpg") + QChar(0) + ".png", "holds a NUL character"},
        {"a folder", "sub", "is a folder"},
        {"in sub-folders made for it", "new/er/c.jpg", nullptr},
        {"made below a link", "link/new/x.jpg", "through a symbolic link"},
        {"deepest allowed", QString("d/").repeated(kMaxOutputFolders) + "x.jpg", nullptr},
        {"too deep", QString("e/").repeated(kMaxOutputFolders + 1) + "x.jpg", "folders deep"},
        {"no name", " ", "no output file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a message left by an earlier refusal cannot satisfy the
        // check below.
        error.clear();
        const OutputTarget target = folder.resolve(c.output, error);
        if (!c.says) {
            ASSERT_TRUE(target) << error.toStdString();
            // Accepted names are also written, so the files can be looked for after the loop.
            EXPECT_TRUE(writeOutput(target, "p", error)) << error.toStdString();
            continue;
        }
        EXPECT_FALSE(target);
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << error.toStdString();
    }
    EXPECT_TRUE(fs::exists(out / "a.jpg"));
    EXPECT_TRUE(fs::exists(out / "sub/b.png"));
    EXPECT_TRUE(fs::exists(out / "new/er/c.jpg"));
    EXPECT_TRUE(fs::is_empty(box / "elsewhere"));
    // Both parent cases would land here: from made/on/demand, "../x.jpg" goes up one folder, and
    // "sub/../../x.jpg" goes down one and up two.
    EXPECT_FALSE(fs::exists(box / "made/on/x.jpg"));
    // Where the NUL case would end up if its name were cut at the NUL, as a C string is.
    EXPECT_FALSE(fs::exists(out / "x.jpg"));
}

// Between resolve and writeOutput the disk is left alone, then given a link, then given a real
// folder, each time with a fresh name so that the parts do not disturb each other.
TEST(OutputFolder, FoldersToMakeAreMadeOnlyWhenWrittenAndNeverThroughALink) {
    testutil::SandboxDir box;
    const fs::path out = box.mkdir("out");
    box.mkdir("elsewhere");
    OutputFolder folder;
    QString error;
    ASSERT_TRUE(folder.open(out, error)) << error.toStdString();

    // A scene that fails after its name was checked leaves no folder.
    ASSERT_TRUE(folder.resolve("unused/x.jpg", error)) << error.toStdString();
    EXPECT_FALSE(fs::exists(out / "unused"));

    // A link put where a folder is to be made is not followed.
    const OutputTarget target = folder.resolve("a/b/x.jpg", error);
    ASSERT_TRUE(target) << error.toStdString();
    // Folder a was missing when the name was accepted, so only a check made during the write can
    // notice the link.
    fs::create_directory_symlink(box / "elsewhere", out / "a");
    EXPECT_FALSE(writeOutput(target, "picture", error));
    EXPECT_TRUE(error.contains("through a symbolic link")) << error.toStdString();
    EXPECT_TRUE(fs::is_empty(box / "elsewhere"));

    // A folder someone else made meanwhile is used.
    const OutputTarget again = folder.resolve("c/d/y.jpg", error);
    ASSERT_TRUE(again) << error.toStdString();
    // Only c is made here and d is still missing: the write must enter the one and make the other.
    fs::create_directory(out / "c");
    ASSERT_TRUE(writeOutput(again, "picture", error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(out / "c/d/y.jpg"), "picture");
}

}  // namespace
