#include "composition/DrawnBodies.h"
#include "composition/FaceSlots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using drawn::Head;

// The found slot lies on the drawn head: its centre within 3 % of the
// head's width, its size within 10 %, its angle within 4 degrees.
void expectOnHead(const FaceSlot& s, const Head& h, const std::string& where) {
    EXPECT_LE(std::hypot(s.x - h.x, s.y - h.y), 0.03 * h.width) << where << " centre " << s.x << "," << s.y;
    EXPECT_NEAR(s.width, h.width, 0.1 * h.width) << where;
    EXPECT_NEAR(s.height, h.height, 0.1 * h.height) << where;
    EXPECT_NEAR(s.angle, h.angle, 4) << where;
}

struct BodyCase {
    const char* name;
    drawn::Body body;
    std::vector<Head> heads;  // the heads that are slots, largest first
};

TEST(FaceSlots, FoundWhereTheHeadsAreDrawn) {
    const Head middle{200, 110, 120, 110};
    static const std::vector<BodyCase> cases = {
        {"OneEmptyHead", {400, 400, {middle}}, {middle}},
        {"SmallHeadOffCentre", {400, 400, {{290, 80, 56, 52}}}, {{290, 80, 56, 52}}},
        {"BigHead", {600, 600, {{300, 170, 240, 220}}}, {{300, 170, 240, 220}}},
        {"HeadTurnedClockwise", {400, 400, {{200, 120, 130, 90, 25}}}, {{200, 120, 130, 90, 25}}},
        {"TallHeadTurnedBack", {400, 400, {{200, 120, 80, 120, -30}}}, {{200, 120, 80, 120, -30}}},
        {"TwoHeadsLargestFirst",
         {500, 400, {{130, 100, 90, 84}, {360, 110, 120, 110}}},
         {{360, 110, 120, 110}, {130, 100, 90, 84}}},
        {"NearWhiteHead", {400, 400, {middle}, false, QColor(0xfd, 0xfd, 0xfb)}, {middle}},
        {"WhiteGroundAroundTheBody", {400, 400, {middle}, true}, {middle}},
        {"HeadDrawnInOneFlatColour", {400, 400, {{200, 110, 120, 110, 0, Head::Flat}}}, {middle}},
        {"HeadOpenToTheOutsideIsNoSlot", {400, 400, {{200, 110, 120, 110, 0, Head::Open}}}, {}},
        {"HeadWithAFaceOfItsOwnIsNoSlot", {400, 400, {{200, 110, 120, 110, 0, Head::WithFace}}}, {}},
        {"FlatHeadWithAFaceIsNoSlot", {400, 400, {{200, 110, 120, 110, 0, Head::WithFace}}, false, Qt::yellow}, {}},
    };
    for (const BodyCase& c : cases) {
        const std::vector<FaceSlot> found = findFaceSlots(drawn::draw(c.body));
        ASSERT_EQ(found.size(), c.heads.size()) << c.name;
        for (size_t i = 0; i < found.size(); ++i) expectOnHead(found[i], c.heads[i], std::string(c.name) + " #" + std::to_string(i));
    }
}

TEST(FaceSlots, NothingInPicturesWithoutAHead) {
    QImage clear(200, 200, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(findFaceSlots(clear).empty());
    EXPECT_TRUE(findFaceSlots(white).empty());
    EXPECT_TRUE(findFaceSlots(QImage()).empty());
    // A picture of one colour edge to edge is no head, though its moments'
    // ellipse, cut by the edges, is mostly covered.
    QImage blue(400, 400, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    EXPECT_TRUE(findFaceSlots(blue).empty());
    // A figure whose only round empty region is low (a belly) has no head.
    QImage low = drawn::draw({400, 400, {{200, 320, 100, 90}}});
    QPainter(&low).fillRect(QRect(150, 20, 100, 250), drawn::kInk);
    EXPECT_TRUE(findFaceSlots(low).empty());
}

TEST(FaceSlots, TrackFollowsAHeadThatWalksAcrossAndNods) {
    std::vector<QImage> frames;
    std::vector<Head> heads;
    for (int f = 0; f < 24; ++f) {
        const Head h{80.0 + f * 10, 120 + 8 * std::sin(f * 0.8), 100, 92, 12 * std::sin(f * 0.5)};
        heads.push_back(h);
        frames.push_back(drawn::draw({480, 400, {h}}));
    }
    // One frame where the head is hidden behind a dark sign: the track holds.
    QPainter(&frames[7]).fillRect(QRectF(heads[7].x - 60, heads[7].y - 60, 120, 120), drawn::kInk);
    const std::vector<SlotTrack> tracks = findSlotTracks(frames);
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_EQ(tracks[0].frames.size(), 24u);
    EXPECT_TRUE(tracks[0].moves());
    for (int f = 0; f < 24; ++f) {
        if (f == 7) continue;
        expectOnHead(tracks[0].at(f), heads[size_t(f)], "frame " + std::to_string(f));
    }
    expectOnHead(tracks[0].at(7), heads[6], "hidden frame keeps the one before");

    // A still body is a track of one frame.
    const std::vector<SlotTrack> still = findSlotTracks({drawn::draw({400, 400, {{200, 110, 120, 110}}})});
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0].frames.size(), 1u);
    EXPECT_FALSE(still[0].moves());
}

}  // namespace
