#include "CanvasFixture.h"

#include "composition/DrawnBodies.h"
#include "composition/FaceFit.h"
#include "composition/UndoHistory.h"
#include "assets/AssetBrowsers.h"

#include "support/TestUtils.h"

#include <QPainter>

namespace {

// A face: a disc of one colour in a transparent square.
QByteArray face(QColor colour) {
    QImage img(240, 240, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(10, 10, 220, 220));
    p.end();
    return testutil::pngBytes(img);
}

class FaceSlots : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        history = mw->controls().undoHistory;
        setFaces({face(Qt::red), face(Qt::green), face(Qt::magenta)});
        setBodies({testutil::pngBytes(drawn::draw({400, 400, {head}})), testutil::pngBytes(drawn::draw({400, 400, {{120, 100, 90, 84}, {300, 120, 110, 100}}}))});
        clickItem(faces(), 1);   // the notice, 11
        clickItem(bodies(), 1);  // the body, 12, at (20, 20) and 0.65
        ASSERT_TRUE(box->objectExists(12));
        history->closeStep();
    }
    IconList* faces() const { return mw->controls().faceList; }
    IconList* bodies() const { return mw->controls().bodyList; }
    // A head of the body in box coordinates, as the body lies.
    QPoint onCanvas(const drawn::Head& h) const { return QPoint(int(20 + h.x * 0.65), int(20 + h.y * 0.65)); }
    QColor colourAt(QPoint p) const {
        QImage img(box->size(), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::white);
        QPainter painter(&img);
        box->paintObjects(painter, img.rect());
        painter.end();
        return QColor(img.pixel(p));
    }
    const SlotRide* rideOf(int id) const { return box->composition().picture(id)->ride().get(); }

    const drawn::Head head{200, 110, 120, 110};
    UndoHistory* history = nullptr;
};

TEST_F(FaceSlots, AFaceClickGoesIntoTheHeadAsOneStep) {
    const int before = history->undoCount();
    clickItem(faces(), 1);
    ASSERT_TRUE(box->objectExists(13));
    // The face covers the head: its colour at the head's centre and near
    // its edge, and the face is as wide as the head.
    const QPoint centre = onCanvas(head);
    EXPECT_EQ(colourAt(centre), QColor(Qt::red));
    EXPECT_EQ(colourAt(centre + QPoint(int(head.width * 0.65 / 2) - 4, 0)), QColor(Qt::red));
    EXPECT_NEAR(box->objectWidth(13), head.width * 0.65 * 240 / 220, 4);
    ASSERT_TRUE(rideOf(13));
    EXPECT_EQ(rideOf(13)->bodyId, 12);
    history->closeStep();
    EXPECT_EQ(history->undoCount(), before + 1);
    history->undo();
    EXPECT_FALSE(box->objectExists(13));
    EXPECT_NE(colourAt(centre), QColor(Qt::red));
    history->redo();
    EXPECT_EQ(colourAt(centre), QColor(Qt::red));

    // Every slot held: today's rule places the next face at the corner...
    clickItem(faces(), 2);
    ASSERT_TRUE(box->objectExists(14));
    EXPECT_FALSE(rideOf(14));
    EXPECT_EQ(QPoint(box->objectLeft(14), box->objectTop(14)), QPoint(20, 20));
    // ...unless a fitted face was picked: the new face takes its slot.
    clickBox(centre);
    ASSERT_EQ(state.TargetObjectId, 13);
    clickItem(faces(), 3);
    EXPECT_EQ(colourAt(centre), QColor(Qt::magenta));
    ASSERT_TRUE(rideOf(13));
    EXPECT_EQ(rideOf(13)->slot, 0);
}

TEST_F(FaceSlots, AnotherBodyTakesTheFacesAndAHandDragFreesTheSlot) {
    clickItem(faces(), 1);
    ASSERT_TRUE(rideOf(13));
    // Picked, then swapped for the body with two heads: the face moves to
    // its first slot (the larger head).
    clickBox(QPoint(20 + 200 * 65 / 100, 20 + 300 * 65 / 100));
    ASSERT_EQ(state.TargetObjectId, 12);
    clickItem(bodies(), 2);
    const drawn::Head larger{300, 120, 110, 100};
    EXPECT_EQ(colourAt(onCanvas(larger)), QColor(Qt::red));
    ASSERT_TRUE(rideOf(13));
    EXPECT_EQ(rideOf(13)->slot, 0);
    // The next face fills the second head.
    clickItem(faces(), 2);
    EXPECT_EQ(colourAt(onCanvas({120, 100, 90, 84})), QColor(Qt::green));

    // Dragged by hand, the face leaves its slot; the next face, pasted,
    // takes it.
    const QPoint grip = onCanvas(larger);
    pressBox(grip);
    moveBox(grip + QPoint(30, 120));
    releaseBox(grip + QPoint(30, 120));
    EXPECT_FALSE(rideOf(13));
    QImage pasted;
    ASSERT_TRUE(pasted.loadFromData(face(Qt::magenta)));
    const int id = c->PlaceOwnPicture(pasted);
    ASSERT_TRUE(rideOf(id));
    EXPECT_EQ(colourAt(onCanvas(larger)), QColor(Qt::magenta));
}

// A body of the asset folders reads the template beside it as the composer
// does: one reached through a link is none, and the face goes into the head
// found in the picture; the same template as a file of the folder is taken.
TEST_F(FaceSlots, ATemplateBehindALinkIsNotRead) {
    const drawn::Head templated{100, 300, 80, 70};  // the template's place, away from the head
    const QByteArray json = R"({"slots": [{"x": 100, "y": 300, "width": 80, "height": 70}]})";
    const QByteArray body = testutil::pngBytes(drawn::draw({400, 400, {head}}));
    sandbox.write("cache/body/猫/no face/1.png", body);
    sandbox.write("cache/body/猫/no face/1.json", json);
    sandbox.write("cache/body/猫/no face/2.png", body);
    const testutil::SandboxDir outside;
    std::filesystem::create_symlink(outside.write("2.json", json), sandbox / "cache/body/猫/no face/2.json");
    LoadBodyList(state, mw->controls(), "猫", "no face");
    ASSERT_EQ(state.BodyFiles.size(), 2u);

    const QPoint onBody(20 + 200 * 65 / 100, 20 + 300 * 65 / 100);
    clickBox(onBody);  // the body already there is the target
    ASSERT_EQ(state.TargetObjectId, 12);
    clickItem(bodies(), 2);
    clickItem(faces(), 1);
    ASSERT_TRUE(box->objectExists(13));
    EXPECT_EQ(colourAt(onCanvas(head)), QColor(Qt::red));
    // The body whose template is a file of the folder takes the face to
    // the template's place.
    clickBox(onBody);
    ASSERT_EQ(state.TargetObjectId, 12);
    clickItem(bodies(), 1);
    EXPECT_EQ(colourAt(onCanvas(templated)), QColor(Qt::red));
}

}  // namespace
