/*
 * Checks the whole-number results of the canvas arithmetic for handle angles, wheel zoom, handle
 * dot places and layer row texts. The tests hand over plain values and share no state.
 */
#include "canvas/CanvasGeometry.h"

#include <gtest/gtest.h>

using namespace canvasgeo;

namespace {

TEST(CanvasGeometry, HandleAngleFromCentreToPointer) {
    struct Case {
        const char* where;
        int dx, dy, angle;
    };
    // The pi of the formula is a hair short, so a diagonal cuts to 44.
    for (const Case& c : {Case{"above", 0, -50, 0}, Case{"right", 50, 0, 90}, Case{"below", 0, 50, 180},
                          Case{"left", -50, 0, -90}, Case{"upRight", 30, -30, 44}, Case{"upLeft", -30, -30, -44},
                          Case{"downLeft", -30, 30, -135}, Case{"nearlyAbove", 1, -1000, 0}}) {
        // No case expects 12345, so a call that returned true without writing the angle would
        // fail.
        int angle = 12345;
        ASSERT_TRUE(handleAngle(200 + c.dx, 150 + c.dy, 200, 150, &angle)) << c.where;
        EXPECT_EQ(angle, c.angle) << c.where;
    }
    int untouched = 7;
    // With the pointer on the centre there is no direction: the call returns false and must leave
    // the output as it was.
    EXPECT_FALSE(handleAngle(200, 150, 200, 150, &untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(CanvasGeometry, WheelZoomSteps) {
    struct Case {
        int from, delta, to;
    };
    // One notch up adds 50 and one down takes 100, held within 100 to 20000: 150 - 100 gives 50,
    // raised to 100, and 19980 + 50 is cut to 20000.
    for (const Case& c : {Case{300, 120, 350}, Case{300, -120, 200}, Case{150, -120, 100}, Case{100, -120, 100},
                          Case{100, 0, 100}, Case{19980, 120, 20000}, Case{20000, 120, 20000}, Case{0, 120, 100},
                          Case{50, -120, 100}}) {
        EXPECT_EQ(wheelZoomStep(c.from, c.delta), c.to) << c.from << " " << c.delta;
    }
}

TEST(CanvasGeometry, HandleDotsCutHalvesTowardZero) {
    const auto dots = handleDotPlaces(-5, 10, 7, 9);  // halves -1.5 and 14.5
    // The side columns are -5 - 8 = -13 and -5 + 7 = 2. Rounding down would turn the middle's -1.5
    // into -2 instead of -1.
    const std::array<QPoint, 8> expected{QPoint(-13, 2), QPoint(-1, -25), QPoint(2, 2), QPoint(-13, 19),
                                         QPoint(-1, 19), QPoint(2, 19),   QPoint(-13, 14), QPoint(2, 14)};
    EXPECT_EQ(dots, expected);
}

TEST(CanvasGeometry, LayerRowsNameTheirObject) {
    EXPECT_EQ(layerRowText(2, 14), QString::fromUtf8("图层2\\14"));
}

}  // namespace
