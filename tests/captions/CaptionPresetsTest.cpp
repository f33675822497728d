#include "captions/CaptionPresets.h"

#include <gtest/gtest.h>

namespace {

struct PresetCase {
    const char* name;
    std::string text;
    std::vector<std::string> items;
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, Split) { EXPECT_EQ(splitPresets(GetParam().text), GetParam().items); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Presets,
    ::testing::Values(PresetCase{"TwoPiecesNoFinalBreak", "a*b", {"a", "b"}},
                      PresetCase{"TwoPiecesFinalCrlf", "a*b\r\n", {"a", "b"}},
                      PresetCase{"OneSayingPerLine", "abc*\r\ndef*\r\n", {"abc", "def"}},
                      PresetCase{"CrlfInsidePieceJoins", "abc\r\ndef*", {"abcdef"}},
                      PresetCase{"TwoStarsGiveEmptyItem", "a**b", {"a", "", "b"}},
                      PresetCase{"StarAtEndAddsNothing", "a*", {"a"}},
                      PresetCase{"LoneLfIsKept", "a\nb*", {"a\nb"}},
                      PresetCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<PresetCase>& i) { return i.param.name; });

}  // namespace
