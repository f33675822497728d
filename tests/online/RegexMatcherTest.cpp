/*
 * Fixes how RegexMatcher searches, numbers its results and replaces. Search runs the pattern and
 * keeps what it found; the other methods read that by numbers starting at 1. Finding nothing is
 * still a success with MatchCount 0, while false means a pattern that cannot be used or a search
 * that was given up. Several tests reuse one matcher, so a new Search has to replace the results
 * of the one before.
 */
#include "online/RegexMatcher.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The lazy part needs at least one character after "<meta", and the optional non-word character
// takes an opening quote. For charset="utf-8" the quote is thus skipped and group 1 is utf-8,
// ending before the closing quote.
const char* const kMetaCharset = "<meta.+?charset=[^\\w]?([-\\w]+)";

struct CharsetCase {
    const char* name;
    const char* page;
    const char* charset;  // group 1 of the first match
};
// GoogleTest finds this function by argument type and prints the case's name instead of the page's
// raw bytes.
void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class MetaCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(MetaCharset, FirstGroupOfFirstMatch) {
    RegexMatcher m;
    ASSERT_TRUE(m.Search(kMetaCharset, GetParam().page));
    // A page without a match reads as "", which is what the cases with an empty charset rely on.
    EXPECT_EQ(m.SubMatchText(1, 1), GetParam().charset);
}

// Capital tags match because case is ignored by default. A line feed inside the tag stops the dot,
// a carriage return does not. The page with bytes that are not valid UTF-8 must still be searched
// up to its charset.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaCharset,
    ::testing::Values(
        CharsetCase{"CapitalTagContentAttribute",
                    "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\"></HEAD>", "UTF-8"},
        CharsetCase{"QuotedCharsetAttribute", "<head>\n<meta charset=\"utf-8\">\n<title>x</title>", "utf-8"},
        CharsetCase{"TagAndCharsetOnDifferentLines", "<meta http-equiv=\"Content-Type\"\n content=\"text/html; charset=gbk\">",
                    ""},
        CharsetCase{"CarriageReturnIsNoLineEnd", "<meta content=\"text/html;\r charset=gb2312\">", "gb2312"},
        CharsetCase{"NonUtf8BytesBeforeCharset", "<meta name=\"k\" content=\"\xD6\xD0\xCE\xC4\" charset=big5>", "big5"},
        CharsetCase{"NoMeta", "<html>charset=utf-8</html>", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexMatcher, ReadsMatchesAndGroupsByNumber) {
    RegexMatcher m;
    ASSERT_TRUE(m.Search("(\\d+)-(x)?(\\d+)", "a 1-2 b 33-x4"));
    EXPECT_EQ(m.MatchCount(), 2);
    EXPECT_EQ(m.SubMatchCount(), 3);
    long pos = -1;
    EXPECT_EQ(m.MatchText(2, &pos), "33-x4");
    // Positions count from 1: "33-x4" begins at offset 8 of the text and is reported as 9. That
    // leaves 0 free to mean that a group took no part.
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(m.SubMatchText(1, 1), "1");
    EXPECT_EQ(m.SubMatchText(1, 2, &pos), "");  // group took no part
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(m.SubMatchText(2, 2), "x");
    // Numbers past what was found read as empty.
    EXPECT_EQ(m.MatchText(3), "");
    EXPECT_EQ(m.MatchText(0), "");
    EXPECT_EQ(m.SubMatchText(1, 4), "");
    EXPECT_EQ(m.SubMatchText(3, 1), "");
    EXPECT_EQ(m.Pattern(), "(\\d+)-(x)?(\\d+)");
}

TEST(RegexMatcher, SingleMatchHasNoSecond) {
    RegexMatcher m;
    ASSERT_TRUE(m.Search("<meta.+?charset=[^\\w]?([-\\w]+)", "<meta charset=utf-8>"));
    EXPECT_EQ(m.MatchCount(), 1);
    EXPECT_EQ(m.SubMatchText(2, 1), "");
}

TEST(RegexMatcher, Options) {
    // After pattern and text, Search takes four switches: match case (default false), multiline
    // (true), global (true) and quote marks (false).
    RegexMatcher m;
    // Case is ignored unless asked for.
    ASSERT_TRUE(m.Search("abc", "ABC abc"));
    EXPECT_EQ(m.MatchCount(), 2);
    ASSERT_TRUE(m.Search("abc", "ABC abc", true));
    EXPECT_EQ(m.MatchCount(), 1);
    EXPECT_EQ(m.MatchText(1), "abc");
    // Not global: the first match only.
    ASSERT_TRUE(m.Search("a", "aaa", false, true, false));
    EXPECT_EQ(m.MatchCount(), 1);
    // ^ and $ per line only with multiline; without it $ is the very end.
    ASSERT_TRUE(m.Search("^x$", "x\nx"));
    EXPECT_EQ(m.MatchCount(), 2);
    ASSERT_TRUE(m.Search("^x$", "x\nx", false, false));
    EXPECT_EQ(m.MatchCount(), 0);
    ASSERT_TRUE(m.Search("x$", "x\n", false, false));
    // Many engines let $ match before a final line feed too; here it must not.
    EXPECT_EQ(m.MatchCount(), 0);
    // The dot never crosses a line feed.
    ASSERT_TRUE(m.Search("a.b", "a\nb"));
    EXPECT_EQ(m.MatchCount(), 0);
    // Valid UTF-8 is searched by characters.
    ASSERT_TRUE(m.Search("^.$", "中"));
    // The character takes three bytes in UTF-8, so a search by bytes would find no single-dot
    // match.
    EXPECT_EQ(m.MatchText(1), "中");
}

TEST(RegexMatcher, QuoteMarks) {
    RegexMatcher m;
    // With the last switch on, #引号 in the pattern stands for a double quote, and Pattern() returns
    // the pattern after that exchange.
    ASSERT_TRUE(m.Search("a#引号b", "a\"b", false, true, true, true));
    EXPECT_EQ(m.MatchText(1), "a\"b");
    EXPECT_EQ(m.Pattern(), "a\"b");
    ASSERT_TRUE(m.Search("a#引号b", "a\"b"));
    EXPECT_EQ(m.MatchCount(), 0);
}

TEST(RegexMatcher, EmptyMatchesStepForward) {
    RegexMatcher m;
    ASSERT_TRUE(m.Search("a*", "baaa"));
    // The three matches are the empty one before b, then "aaa", then the empty one at the end.
    // After an empty match the search has to move on by a whole character, or it would find the
    // same place forever.
    ASSERT_EQ(m.MatchCount(), 3);
    EXPECT_EQ(m.MatchText(1), "");
    EXPECT_EQ(m.MatchText(2), "aaa");
    EXPECT_EQ(m.MatchText(3), "");
    ASSERT_TRUE(m.Search("", "中文"));
    EXPECT_EQ(m.MatchCount(), 3);  // before, between and after the two characters
}

TEST(RegexMatcher, Replace) {
    RegexMatcher m;
    EXPECT_EQ(m.Replace("x"), "");  // no search yet
    ASSERT_TRUE(m.Search("(\\w)(\\d)", "a1 b2 c"));
    // For "a1", $2$1 gives 1a, $& the whole match and $$ a single dollar sign. $3 and $0 name no
    // group here and stay as written. Text outside the matches is copied unchanged.
    EXPECT_EQ(m.Replace("[$2$1|$&|$$|$3|$0]"), "[1a|a1|$|$3|$0] [2b|b2|$|$3|$0] c");
    // $` is the text before the match: nothing for "a1", and "a1 " for "b2".
    EXPECT_EQ(m.Replace("<$`>"), "<> <a1 > c");
    ASSERT_TRUE(m.Search("\\d", "a1 b2", false, true, false));
    // Replace follows the global switch of the last Search, so just the first digit changes.
    EXPECT_EQ(m.Replace("#"), "a# b2");
    ASSERT_TRUE(m.Search("z", "abc"));
    EXPECT_EQ(m.Replace("#"), "abc");
}

TEST(RegexMatcher, InvalidPatternGivesFalseAndEmptyReads) {
    RegexMatcher m;
    // A good search comes first, so the empty reads below prove that a failed one clears the old
    // results.
    ASSERT_TRUE(m.Search("(a)", "a"));
    for (const char* bad : {"a(", "[z-a]", "*", "\\"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(m.Search(bad, "a(b"));
        EXPECT_EQ(m.MatchCount(), 0);
        EXPECT_EQ(m.SubMatchCount(), 0);
        EXPECT_EQ(m.MatchText(1), "");
        EXPECT_EQ(m.SubMatchText(1, 1), "");
        EXPECT_EQ(m.Pattern(), "");
        EXPECT_EQ(m.Replace("x"), "");
    }
}

TEST(RegexMatcher, RunawayBacktrackingFailsInsteadOfHanging) {
    RegexMatcher m;
    // The nested repeats can split forty letters in an exponential number of ways, and the "!"
    // makes them all fail. Search has to give up and return false, which keeps this apart from a
    // plain "no match".
    EXPECT_FALSE(m.Search("^(\\w+\\s?)*$", std::string(40, 'a') + "!"));
    EXPECT_EQ(m.MatchCount(), 0);
}

}  // namespace
