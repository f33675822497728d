/*
 * Checks naturalLess, the order for file names in which digit runs compare as numbers, and
 * naturallySorted, which gives that order for a list of Qt strings. Each table row is sorted from
 * two different starting orders and must end the same.
 */
#include "platform/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// In "a10b" and "a2b" the runs 10 and 2 decide, so "a2b" comes first. "007" and "7" have equal
// value, and the one with more zeros leads. The huge numbers do not fit a 64-bit integer, so their
// digits must be compared without conversion to one.
TEST(NaturalOrder, SortsNamesAsPeopleNumberThem) {
    const struct {
        const char* name;
        std::vector<std::string> shuffled;
        std::vector<std::string> sorted;
    } cases[] = {
        {"NumbersByValue",
         {"6.jpg", "9.jpg", "10.jpg", "5.jpg", "1.jpg", "7.jpg", "2.jpg", "3.jpg", "4.jpg", "8.jpg"},
         {"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg", "7.jpg", "8.jpg", "9.jpg", "10.jpg"}},
        {"NumbersInsideNames", {"a10b", "a2b", "a2a", "a1"}, {"a1", "a2a", "a2b", "a10b"}},
        {"LeadingZerosKeepTheValue", {"010", "9", "007", "7"}, {"007", "7", "9", "010"}},
        {"LettersWithoutCase", {"b", "B2", "a", "A1"}, {"a", "A1", "b", "B2"}},
        {"PrefixFirst", {"abc", "ab", "ab1"}, {"ab", "ab1", "abc"}},
        {"HanByCodePoint", {"生气", "开心", "默认", "1 (2)", "1"}, {"1", "1 (2)", "开心", "生气", "默认"}},
        {"HugeNumbersWithoutOverflow",
         {"99999999999999999999999", "100000000000000000000000", "5"},
         {"5", "99999999999999999999999", "100000000000000000000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names = c.shuffled;
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
        EXPECT_EQ(names, c.sorted);
        // The same order from any start: a strict weak order over distinct names.
        std::vector<std::string> reversed(c.shuffled.rbegin(), c.shuffled.rend());
        // If two different names compared as equal, std::sort could leave them in either order and
        // this result could differ from the first.
        std::sort(reversed.begin(), reversed.end(),
                  [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
        EXPECT_EQ(reversed, c.sorted);
    }
    // std::sort requires that no name is less than itself.
    EXPECT_FALSE(naturalLess("same", "same"));
    // Names equal but for their bytes still get one order.
    EXPECT_NE(naturalLess("A", "a"), naturalLess("a", "A"));
    // Exactly one direction must hold, though both names have the value 7.
    EXPECT_NE(naturalLess("07", "7"), naturalLess("7", "07"));
}

TEST(NaturalOrder, SortsQtNames) {
    EXPECT_EQ(naturallySorted({"10.png", "2.png", "默认图库", "1.png"}),
              (QStringList{"1.png", "2.png", "10.png", "默认图库"}));
}

}  // namespace
