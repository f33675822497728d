#include "platform/Ini.h"
#include "support/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct WriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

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
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ini::readKey(dir / "c.ini", "s", key(i)), "v");
}

}  // namespace
