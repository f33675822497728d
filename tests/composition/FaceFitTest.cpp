/*
 * Lays a face picture on a drawn body and checks that it lands on the head slot. The fitting tests
 * draw a body, find its slot, pass the slot and the face's opaque part to fitPictureToTrack, then
 * compare the placed picture with the slot or the head as drawn. The body is added before the fit,
 * which needs its id for the ride. The last test checks chooseSlots on plain indices, without
 * pictures.
 */
#include "composition/Composition.h"
#include "composition/DrawnBodies.h"
#include "composition/FaceFit.h"
#include "composition/MovingFrames.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// A face picture whose opaque part, a disc, sits off its centre inside a
// wide transparent margin with a faint halo around it.
QImage faceWithMargin() {
    QImage face(240, 200, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0, 40));
    // The halo reaches every edge, so bounds that counted its faint alpha of 40 would be the whole
    // 240 x 200, not the disc's 150 x 140.
    p.drawRect(0, 0, 240, 200);
    p.setBrush(QColor(0xff, 0xe0, 0xc0));
    p.drawEllipse(QRectF(30, 20, 150, 140));
    return face;
}

// Where the centre of a face's opaque part lies on the canvas.
QPointF partCentre(const PlacedPicture& placed, const QRectF& part) {
    // The offset from the source's centre is zoomed, then turned clockwise, as y runs down. The
    // disc's centre (105, 90) is (-15, -10) from the source's (120, 100); at zoom 1000 and 90
    // degrees that becomes (10, -15). One zoom serves both axes and flips are not counted, so this
    // holds only for an evenly zoomed, unmirrored face.
    const double a = placed.angle() * M_PI / 180, z = placed.zoomX() / 1000.0;
    const double dx = (part.center().x() - placed.source().width() / 2.0) * z;
    const double dy = (part.center().y() - placed.source().height() / 2.0) * z;
    return {placed.left() + placed.width() / 2.0 + dx * std::cos(a) - dy * std::sin(a),
            placed.top() + placed.height() / 2.0 + dx * std::sin(a) + dy * std::cos(a)};
}

TEST(FaceFit, OpaquePartCoversTheSlotAndNoMore) {
    const QImage face = faceWithMargin();
    const QRectF part = opaquePartOf(face);
    EXPECT_NEAR(part.left(), 30, 1);
    EXPECT_NEAR(part.width(), 150, 1);
    EXPECT_NEAR(part.height(), 140, 1);

    struct Case {
        const char* name;
        drawn::Head head;
        int zoom;
    };
    for (const Case& c : {Case{"Round", {200, 110, 120, 110}, 1000}, Case{"WideZoomedOut", {200, 120, 160, 100}, 650},
                          Case{"Turned", {200, 120, 130, 90, 25}, 800}}) {
        Composition composition;
        const QImage bodyPicture = drawn::draw({400, 400, {c.head}});
        const std::vector<FaceSlot> found = findFaceSlots(bodyPicture);
        ASSERT_EQ(found.size(), 1u) << c.name;
        const int body = composition.addPicture(bodyPicture, QPoint(10, 30), c.zoom, c.zoom);
        const int id = composition.addPicture(face, QPoint(0, 0));
        ASSERT_TRUE(fitPictureToTrack(composition, id, body, 0, SlotTrack{{found[0]}}, part));
        const PlacedPicture& placed = *composition.picture(id);
        const double z = c.zoom / 1000.0;
        // The slot on the canvas, and the face's opaque part mapped there.
        const double sx = 10 + found[0].x * z, sy = 30 + found[0].y * z;
        EXPECT_EQ(placed.angle(), std::lround(c.head.angle)) << c.name;
        const double fz = placed.zoomX() / 1000.0;
        EXPECT_EQ(placed.zoomX(), placed.zoomY());
        const double pw = part.width() * fz, ph = part.height() * fz;
        // One zoom serves both sides, so the side that needs more decides. In WideZoomedOut the
        // slot is about 104 x 65 on the canvas: 104 / 150 = 0.69 beats 65 / 140 = 0.46, and the
        // part becomes about 104 x 97. The added 1 allows for rounding.
        EXPECT_GE(pw + 1, found[0].width * z) << c.name;
        EXPECT_GE(ph + 1, found[0].height * z) << c.name;
        // Covering the larger side, not more.
        EXPECT_TRUE(std::abs(pw - found[0].width * z) <= 2 || std::abs(ph - found[0].height * z) <= 2) << c.name;
        // The opaque part's centre on the slot's.
        EXPECT_NEAR(partCentre(placed, part).x(), sx, 1.5) << c.name;
        EXPECT_NEAR(partCentre(placed, part).y(), sy, 1.5) << c.name;
        ASSERT_TRUE(placed.ride());
        EXPECT_EQ(placed.ride()->bodyId, body);
    }
}

TEST(FaceFit, MirroredAndTurnedBodyCarriesTheSlot) {
    Composition composition;
    const drawn::Head head{120, 100, 100, 90, 20};
    const QImage bodyPicture = drawn::draw({400, 400, {head}});
    const std::vector<FaceSlot> found = findFaceSlots(bodyPicture);
    ASSERT_EQ(found.size(), 1u);
    const int body = composition.addPicture(bodyPicture, QPoint(0, 0), 1000, 1000, 90, Flip::LeftRight);
    const int id = composition.addPicture(faceWithMargin(), QPoint(0, 0));
    ASSERT_TRUE(fitPictureToTrack(composition, id, body, 0, SlotTrack{{found[0]}}, opaquePartOf(faceWithMargin())));
    // Mirrored: the head lies at x = 400 - 120 and is turned the other way;
    // then a quarter turn clockwise about the body's centre (200, 200).
    const PlacedPicture& placed = *composition.picture(id);
    EXPECT_NEAR(placed.angle(), 90 - 20, 1);
    const QPointF centre = partCentre(placed, opaquePartOf(faceWithMargin()));
    // From the body's centre the mirrored head lies at (80, -100), and the quarter turn makes that
    // (100, 80), so the face belongs at (300, 280). Turning before mirroring would give (100,
    // 120).
    EXPECT_NEAR(centre.x(), 200 - (100 - 200), 2);
    EXPECT_NEAR(centre.y(), 200 + (280 - 200), 2);
}

TEST(FaceFit, FaceRidesAMovingBodyFrameByFrameUntilMovedByHand) {
    std::vector<QImage> frames;
    std::vector<drawn::Head> heads;
    for (int f = 0; f < 6; ++f) {
        // Odd frames also drop the head by 10 and tilt it 10 degrees, so a face that kept its
        // height or angle between frames would fail.
        heads.push_back({150.0 + 20 * f, 110.0 + 10 * (f % 2), 100, 92, f % 2 ? 10.0 : 0.0});
        frames.push_back(drawn::draw({400, 400, {heads.back()}}));
    }
    const std::vector<SlotTrack> tracks = findSlotTracks(frames);
    ASSERT_EQ(tracks.size(), 1u);
    Composition composition;
    const int body = composition.addPicture(frames[0], QPoint(0, 0));
    composition.setPictureFrames(body, std::make_shared<const MovingFrames>(frames, std::vector<int>(6, 100), 0));
    const QImage face = faceWithMargin();
    const QRectF part = opaquePartOf(face);
    const int id = composition.addPicture(face, QPoint(300, 300));
    ASSERT_TRUE(fitPictureToTrack(composition, id, body, 0, tracks[0], part));
    for (int f = 0; f < 6; ++f) {
        // The middle of frame f, clear of its boundaries: f = 3 shows 350 ms, with the head at
        // (210, 120), tilted 10 degrees.
        composition.showTime(f * 100 + 50);
        const QPointF centre = partCentre(*composition.picture(id), part);
        EXPECT_NEAR(centre.x(), heads[size_t(f)].x, 2) << "frame " << f;
        EXPECT_NEAR(centre.y(), heads[size_t(f)].y, 2) << "frame " << f;
        EXPECT_NEAR(composition.picture(id)->angle(), heads[size_t(f)].angle, 1) << "frame " << f;
    }
    // Dragged by hand, it leaves the slot and stays where it was put.
    composition.movePicture(id, 5, 5);
    EXPECT_FALSE(composition.picture(id)->ride());
    // 250 ms falls in frame 2, whose head is at (190, 110); a face still riding would be taken
    // there.
    composition.showTime(250);
    EXPECT_EQ(composition.picture(id)->rect().topLeft(), QPoint(5, 5));
}

TEST(FaceFit, FacesTakeNamedThenFreeSlotsAndHandPlacesWin) {
    struct Case {
        const char* name;
        int slotCount;
        std::vector<std::optional<int>> named;
        std::vector<bool> byHand;
        std::vector<int> slotOf;
        int badFace;
    };
    // Entry i of each list belongs to face i, and -1 means no slot or no bad face. In
    // NamedFirstOthersAfter face 1 names slot 0, so face 0, though earlier, gets slot 1. Named
    // faces may share a slot.
    for (const Case& c : {
             Case{"InOrder", 2, {{}, {}, {}}, {false, false, false}, {0, 1, -1}, -1},
             Case{"NamedFirstOthersAfter", 3, {{}, 0, {}}, {false, false, false}, {1, 0, 2}, -1},
             Case{"HandPlaceWinsOverItsName", 2, {1, {}}, {true, false}, {-1, 0}, -1},
             Case{"TwoNameOneSlot", 2, {1, 1}, {false, false}, {1, 1}, -1},
             Case{"NoSlots", 0, {{}, {}}, {false, false}, {-1, -1}, -1},
             Case{"NamedSlotTheBodyLacks", 1, {{}, 1}, {false, false}, {-1, -1}, 1},
         }) {
        const SlotChoice got = chooseSlots(c.slotCount, c.named, c.byHand);
        EXPECT_EQ(got.badFace, c.badFace) << c.name;
        // When a face is bad only its index is compared, so that row's slotOf is never read.
        if (c.badFace < 0) {
            EXPECT_EQ(got.slotOf, c.slotOf) << c.name;
        }
    }
}

}  // namespace
