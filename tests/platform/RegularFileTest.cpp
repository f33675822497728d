#include "platform/RegularFile.h"

#include "support/TestUtils.h"

#include <gtest/gtest.h>

// readAtMost keeps the start of a file up to the limit, whatever the file's
// size against the limit and its growth step.
TEST(ReadAtMost, KeepsTheStartUpToTheLimit) {
    testutil::SandboxDir dir;
    const struct {
        size_t fileBytes, limit;
    } cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 10}, {300000, 1024 * 1024 + 1}, {300000, 70000}};
    for (const auto& c : cases) {
        std::string content(c.fileBytes, '\0');
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
        const auto file = dir.write("f.txt", QByteArray::fromStdString(content));
        std::string out = "old";
        ASSERT_TRUE(readAtMost(file, c.limit, out));
        EXPECT_EQ(out, content.substr(0, c.limit)) << c.fileBytes << " bytes, limit " << c.limit;
    }
    std::string out;
    EXPECT_FALSE(readAtMost(dir / "missing.txt", 10, out));
}
