/*
 * Checks how preset text is cut into sayings at '*' and how a preset file is loaded under caps on
 * its sayings and bytes. One half feeds a table of strings to splitPresets and compares whole
 * lists, order and empty items included. The other half writes files into a sandbox, loads them
 * with loadPresetFile and looks for message windows among the application's top-level widgets.
 * Those widgets are shared by the whole process, so leftover windows are deleted before the first
 * case and after each one.
 */
#include "app/MessageWindow.h"
#include "captions/CaptionPresets.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QApplication>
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
                      PresetCase{"OneSayingPerUnixLine", "甲一*\n乙二*\n", {"甲一", "乙二"}},
                      PresetCase{"LfInsidePieceJoins", "a\nb*", {"ab"}},
                      PresetCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<PresetCase>& i) { return i.param.name; });

// A preset file of any size loads quickly: past the caps the rest is left
// out and a message names the file; a file within them loads whole, silently.
TEST(PresetFile, AHugeFileIsCutAndTheUserIsTold) {
    testutil::SandboxDir dir;
    const auto messages = [] {
        std::vector<MessageWindow*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWindow*>(w)) out.push_back(box);
        return out;
    };
    for (MessageWindow* box : messages()) delete box;

    std::string many;
    for (size_t i = 0; i < kMaxPresets + 5; ++i) {
        many += 's';
        many += std::to_string(i);
        many += '*';
    }
    // Two halves and the star between them already pass the byte cap, so the second saying's own
    // star lies beyond it. Only the first saying is whole within the cap, hence one preset is
    // expected.
    const std::string longSaying(kMaxPresetFileBytes / 2, 'x');
    struct Case {
        const char* name;
        std::string text;
        size_t presets;
        bool told;
    };
    const std::vector<Case> cases = {
        {"TooManySayings", many, kMaxPresets, true},
        {"TooManyBytes", longSaying + "*" + longSaying + "*" + longSaying + "*", 1, true},
        {"WithinTheCaps", "a*b*", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write(std::string(c.name) + ".txt", QByteArray::fromStdString(c.text));
        const std::vector<std::string> presets = loadPresetFile(file, ShowMessage);
        EXPECT_EQ(presets.size(), c.presets);
        if (!presets.empty()) {
            // The cut must fall at the end of the file: the first saying still comes first and
            // complete.
            EXPECT_EQ(presets[0], c.text.substr(0, c.text.find('*')));
        }
        const auto shown = messages();
        ASSERT_EQ(shown.size(), c.told ? 1u : 0u);
        for (MessageWindow* box : shown) {
            EXPECT_TRUE(box->messageLabel()->text().contains(QString::fromStdString(file.string())));
            delete box;
        }
    }
}

}  // namespace
