/*
 * Covers the text helpers: cutting out the text between two markers, taking apart and merging
 * cookie lists, and cleaning up UTF-8. They work on plain strings without network or state, so
 * most of the rules sit in tables of cases. MergeCookies stands out because it also changes both
 * of its arguments, which its table records.
 */
#include "online/TextRoutines.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct BetweenCase {
    const char* name;
    const char* text;
    const char* start;
    const char* end;
    // A byte position that counts from 1. Lower values act like 1, and one past the end finds
    // nothing.
    long from;
    bool ignoreCase;
    const char* expected;
};
void PrintTo(const BetweenCase& c, std::ostream* os) { *os << c.name; }

class TextBetweenCases : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenCases, Cut) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.from, c.ignoreCase), c.expected);
}

// The end marker is looked for behind the start marker, so in "x]a[b]c" the first bracket is
// passed over and the result is b. A missing marker gives the same empty text as two adjacent
// ones. In markers #引号 stands for a double quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenCases,
    ::testing::Values(
        BetweenCase{"CounterPage", "累计访问：1234&#10今天访问：56&#10", "累计访问：", "&#10", 1, false, "1234"},
        BetweenCase{"SecondField", "累计访问：1234&#10今天访问：56&#10", "今天访问：", "&#10", 1, false, "56"},
        BetweenCase{"EndSearchedBehindStart", "x]a[b]c", "[", "]", 1, false, "b"},
        BetweenCase{"StartPositionInBytes", "[a] [b]", "[", "]", 2, false, "b"},
        BetweenCase{"StartPositionBelowOne", "[a]", "[", "]", -3, false, "a"},
        BetweenCase{"StartPositionPastEnd", "[a]", "[", "]", 9, false, ""},
        BetweenCase{"MissingStart", "a]", "[", "]", 1, false, ""},
        BetweenCase{"MissingEnd", "[a", "[", "]", 1, false, ""},
        BetweenCase{"AdjacentMarkers", "[]", "[", "]", 1, false, ""},
        BetweenCase{"QuoteMarksInMarkers", "<a href=\"x.htm\">", "href=#引号", "#引号", 1, false, "x.htm"},
        BetweenCase{"CaseMattersByDefault", "Set-Cookie:a=1;", "set-cookie:", ";", 1, false, ""},
        BetweenCase{"IgnoreCase", "Set-Cookie:a=1;", "set-cookie:", ";", 1, true, "a=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieRoutines, NamesAndLists) {
    // The name ends at the first "=" and loses the spaces around it; later "=" signs belong to the
    // value.
    EXPECT_EQ(CookieName(" sid =abc=d"), "sid");
    EXPECT_EQ(CookieName("flag"), "flag");
    EXPECT_EQ(CookieName("=x"), "");
    const std::vector<std::string> items{"a=1", " B=2"};
    EXPECT_TRUE(HasCookieName(items, "a"));
    EXPECT_TRUE(HasCookieName(items, "B"));
    // Cookie names are compared with their case, while the space before B in the list does not
    // matter.
    EXPECT_FALSE(HasCookieName(items, "b"));
    // Whole items are compared, not names, so a=3 stays next to a=1. The first of equal items
    // keeps its place.
    EXPECT_EQ(RemoveDuplicateItems("a=1; b=2; a=1; a=3; b=2", "; "), "a=1; b=2; a=3");
    EXPECT_EQ(RemoveDuplicateItems("", "; "), "");
    // With an empty separator there is nothing to split at, and the text comes back unchanged.
    EXPECT_EQ(RemoveDuplicateItems("x,x", ""), "x,x");
}

struct MergeCase {
    const char* name;
    const char* current;
    const char* received;
    const char* merged;
    // What the received list looks like after the call; it loses its spaces but keeps deleted and
    // repeated items.
    const char* receivedAfter;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeCookiesCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCookiesCases, Merge) {
    const MergeCase& c = GetParam();
    // MergeCookies writes to both arguments, so it needs strings of its own. The merged list is
    // returned and also stored in the first one.
    std::string current = c.current;
    std::string received = c.received;
    EXPECT_EQ(MergeCookies(current, received), c.merged);
    EXPECT_EQ(current, c.merged);
    EXPECT_EQ(received, c.receivedAfter);
}

// Received cookies go first, and a current one is added if its name is still free. With "a=1; b=2"
// and "b=3; c=deleted" the result starts with b=3, c is left out, a=1 follows and the old b=2 is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeCookiesCases,
    ::testing::Values(
        MergeCase{"ReceivedWinsAndDeletedDrops", "a=1; b=2", "b=3; c=deleted", "b=3; a=1", "b=3;c=deleted"},
        MergeCase{"FullWidthSpacesRemoved", "a=1;\xE3\x80\x80" "b=2", "", "a=1; b=2", ""},
        MergeCase{"NothingCurrent", "", "x=1; y=2", "x=1; y=2", "x=1;y=2"},
        MergeCase{"DuplicateCurrentNamesKeepFirst", "a=1; a=2", "", "a=1", ""},
        MergeCase{"IdenticalReceivedKeptOnce", "", "a=1; a=1", "a=1", "a=1;a=1"},
        MergeCase{"EmptyItemsSkipped", "a=1;", ";b=2;", "b=2; a=1", ";b=2;"},
        MergeCase{"NamesAreCaseSensitive", "A=1", "a=2", "a=2; A=1", "a=2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(textFromUtf8Bytes, KeepsUtf8AndDropsBrokenSequences) {
    EXPECT_EQ(textFromUtf8Bytes("Mugsmith4.0 发布"), "Mugsmith4.0 发布");
    // FF cannot occur in UTF-8, and E4 B8 is a three-byte character without its last byte. Both
    // vanish without a replacement mark. The literal is split so that the b is not read as part of
    // the hex number.
    EXPECT_EQ(textFromUtf8Bytes("a\xFF" "b\xE4\xB8"), "ab");
}

}  // namespace
