#include "platform/skin/WindowPlace.h"

#include <gtest/gtest.h>

// The first place of a 1100 x 667 window on screens of several free areas.
TEST(WindowPlace, OnTheScreenWithTitleStripAndButtonsWhereItCannotFit) {
    const QSize window(1100, 667);
    const struct {
        const char* name;
        QRect available;
        QPoint expected;
    } cases[] = {
        {"FitsCentred", {0, 0, 1280, 800}, {90, 66}},
        {"PanelAboveTooShort", {0, 30, 1280, 600}, {90, 30}},
        {"TooNarrowRightEndOnScreen", {0, 0, 933, 800}, {-167, 66}},
        {"TooSmallBothWays", {100, 20, 933, 600}, {-67, 20}},
    };
    for (const auto& c : cases) EXPECT_EQ(skin::placeOnScreen(window, c.available), c.expected) << c.name;
}
