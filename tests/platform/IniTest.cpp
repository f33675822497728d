/*
 * Writes and reads single keys of INI files in a temporary folder and compares the files byte for
 * byte where their layout matters. A table of before and after texts covers the edits, and
 * separate tests cover missing data, leftover files, modes, links and oversized files. Most checks
 * read back through readKey what writeKey wrote, so a fault in either can fail them.
 */
#include "platform/Ini.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// GoogleTest lists these as Cases/IniWrite, so a filter of IniWrite.* picks only the plain tests
// further down.
class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, KeepsEveryOtherLine) {
    const WriteCase& c = GetParam();
    testutil::SandboxDir dir;
    const auto file = dir / "config.ini";
    if (c.before) dir.write("config.ini", QByteArray(c.before));
    ASSERT_TRUE(ini::writeKey(file, c.section, c.key, c.value));
    EXPECT_EQ(testutil::readFile(file).toStdString(), std::string(c.after));
    EXPECT_EQ(ini::readKey(file, c.section, c.key), c.value);
}

// A new file gets CRLF, while an existing one keeps its own line breaks. Where the last line has
// no break, one is added first, or the result would read "up=y[combo box]". A new key goes after
// the section's last key and before the blank line, so z lands under x=1.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"NewFile", nullptr, "up", "up", "y", "[up]\r\nup=y\r\n"},
        WriteCase{"NewSectionAfterNoFinalBreak", "[up]\nup=y", "combo box", "body", "no face",
                  "[up]\nup=y\n[combo box]\nbody=no face\n"},
        WriteCase{"ReplaceKeepsCrlf", "[up]\r\nup=y\r\n[view]\r\nview=y\r\n", "up", "up", "o",
                  "[up]\r\nup=o\r\n[view]\r\nview=y\r\n"},
        WriteCase{"KeyNamesIgnoreCase", "[Combo Box]\nBODY=a\n", "combo box", "body", "b", "[Combo Box]\nBODY=b\n"},
        WriteCase{"NewKeyAfterLastKeyOfSection", "[a]\nx=1\n\n[b]\ny=2\n", "a", "z", "3", "[a]\nx=1\nz=3\n\n[b]\ny=2\n"},
        WriteCase{"StrangeLinesKept", "garbage line\n;comment\n[up]\n=novalue\nup=y\n", "up", "up", "o",
                  "garbage line\n;comment\n[up]\n=novalue\nup=o\n"}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return i.param.name; });

TEST(IniRead, MissingFileSectionOrKeyIsEmpty) {
    testutil::SandboxDir dir;
    EXPECT_EQ(ini::readKey(dir / "none.ini", "up", "up"), "");
    // Spaces around the equals sign and after the value are dropped, and so are the quotes: the
    // value is y. The view section exists but has no keys.
    dir.write("c.ini", "[up]\r\nup = \"y\" \r\n[view]\r\n");
    EXPECT_EQ(ini::readKey(dir / "c.ini", "up", "up"), "y");
    EXPECT_EQ(ini::readKey(dir / "c.ini", "view", "view"), "");
    EXPECT_EQ(ini::readKey(dir / "c.ini", "other", "up"), "");
}

TEST(IniWrite, NeverCreatesTheFolder) {
    testutil::SandboxDir dir;
    EXPECT_FALSE(ini::writeKey(dir / "config" / "config.ini", "up", "up", "y"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

TEST(IniWrite, LeavesNoTemporaryFiles) {
    testutil::SandboxDir dir;
    auto key = [](int i) { return std::string(1, static_cast<char>('a' + i)); };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ini::writeKey(dir / "c.ini", "s", key(i), "v"));
    int files = 0;
    // Five writes to the same file must leave just that file in the folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ini::readKey(dir / "c.ini", "s", key(i)), "v");
}

// A file that cannot be examined gives 0, which matches none of the modes expected below. The mask
// drops the file type and keeps the permission bits.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Writing keeps what the user set up: a file's mode, a symbolic link (its
// target is written), and a file that may not be written or is too large to
// be read whole is left as it is.
TEST(IniWrite, KeepsModeLinkAndFilesThatMayNotBeWritten) {
    testutil::SandboxDir dir;
    // The umask can only be read by setting it, so it is put back at once. With 022, a new file is
    // expected to have 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    ASSERT_TRUE(ini::writeKey(dir / "new.ini", "s", "k", "v"));
    EXPECT_EQ(modeOf(dir / "new.ini"), 0666 & ~mask);

    const auto shared = dir.write("shared.ini", "[s]\nk=old\n");
    ::chmod(shared.c_str(), 0640);
    ASSERT_TRUE(ini::writeKey(shared, "s", "k", "new"));
    // Under a umask of 022 a file created afresh would have 0644, so 0640 shows that the old mode
    // was carried over.
    EXPECT_EQ(modeOf(shared), 0640u);

    const auto target = dir.write("real/config.ini", "[s]\nk=old\n");
    std::filesystem::create_symlink(target, dir / "link.ini");
    ASSERT_TRUE(ini::writeKey(dir / "link.ini", "s", "k", "new"));
    // Renaming a new file onto the link's path would replace the link and leave the target with
    // its old value.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ini::readKey(target, "s", "k"), "new");

    const auto locked = dir.write("locked.ini", "[s]\nk=old\n");
    ::chmod(locked.c_str(), 0444);
    // Replacing a file by renaming needs write permission on the folder only, so the file's own
    // mode has to be checked explicitly.
    EXPECT_EQ(ini::fileState(locked), ini::FileState::ReadOnly);
    EXPECT_FALSE(ini::writeKey(locked, "s", "k", "new"));
    EXPECT_EQ(testutil::readFile(locked), QByteArray("[s]\nk=old\n"));
    EXPECT_EQ(modeOf(locked), 0444u);
}

// Only the first MB is read, up to its last whole line; such a file is not
// rewritten, which would lose the rest.
TEST(IniRead, AHugeFileIsReadOnlyAsFarAsTheCap) {
    testutil::SandboxDir dir;
    // These 12 bytes and the two-byte filler lines stop 2 or 3 bytes short of the cap, so only
    // "cu" or "cut" of the next line falls inside it.
    std::string text = "[s]\nfirst=1\n";
    while (text.size() < ini::kMaxFileBytes - 3) text += ";\n";
    text += "cut=1\nlater=1\n";  // "cut" straddles the cap
    const auto file = dir.write("big.ini", QByteArray::fromStdString(text));
    EXPECT_EQ(ini::readKey(file, "s", "first"), "1");
    EXPECT_EQ(ini::readKey(file, "s", "cut"), "");
    EXPECT_EQ(ini::readKey(file, "s", "later"), "");
    EXPECT_EQ(ini::fileState(file), ini::FileState::TooLarge);
    EXPECT_FALSE(ini::writeKey(file, "s", "first", "2"));
    // A rewrite from the capped text would lose the lines past it and make the file shorter.
    EXPECT_EQ(testutil::readFile(file).size(), static_cast<qsizetype>(text.size()));
}

}  // namespace
