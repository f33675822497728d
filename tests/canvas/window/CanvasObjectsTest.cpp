/*
 * Clicks the asset and layer lists and the canvas of a real MainWindow, then checks the objects in
 * the box, the rows of the layer list and the ids kept in the state. The box starts with ten fixed
 * objects, and new ids count on from there, so the first asset click makes the notice, 11, and the
 * next one 12. The tests name ids outright and so depend on the exact order of their clicks. A
 * click with no target adds an object; a click after an object was pressed changes that object's
 * picture.
 */
#include "CanvasFixture.h"

#include "canvas/CanvasGeometry.h"

#include <QPainter>

using testutil::makePng;

namespace {

QString row(int r, int id) { return canvasgeo::layerRowText(r, id); }

// Paints the objects into an image of its own, on white, so the result does not wait for the
// window to repaint. A point that no object covers reads as white.
QColor colourAt(CartoonBox* box, QPoint p) {
    QImage img(box->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    box->paintObjects(painter, img.rect());
    painter.end();
    return QColor(img.pixel(p));
}

class CanvasObjects : public CanvasTest {
protected:
    // The base SetUp must run first, since it creates the window whose lists are filled here. The
    // third face cannot be decoded on purpose.
    void SetUp() override {
        CanvasTest::SetUp();
        setFaces({makePng(240, 240, Qt::red), makePng(240, 240, Qt::green), QByteArray("not a picture")});
        setBodies({makePng(400, 400, Qt::blue)});
    }
    IconList* faces() const { return mw->controls().faceList; }
    IconList* bodies() const { return mw->controls().bodyList; }
    // The first asset click of a run only places the notice.
    void placeNotice() { clickItem(faces(), 1); }
};

TEST_F(CanvasObjects, SetUpMakesTheFixedObjects) {
    EXPECT_EQ(box->objectName(), QString::fromUtf8("动画框1"));
    EXPECT_EQ(box->geometry(), QRect(-1, -1, 397, 397));
    EXPECT_EQ(box->objectCount(), 10);
    for (int dot = 1; dot <= 8; ++dot) {
        EXPECT_FALSE(box->isObjectVisible(dot)) << dot;
        // Dot ids count from 1 and the array from 0.
        EXPECT_EQ(c->handleDots()[static_cast<size_t>(dot - 1)], dot);
        EXPECT_EQ(box->kindOf(dot), ObjectKind::HandleDot) << dot;
    }
    for (int mark : {9, 10}) EXPECT_EQ(box->kindOf(mark), ObjectKind::CaptionMark) << mark;
    // With ten objects made, 11 is the first id not yet in use.
    for (int none : {0, -1, 11}) EXPECT_EQ(box->kindOf(none), ObjectKind::None) << none;
    EXPECT_EQ(box->pictureCount(), 0);
    // A handle dot has a picture of its own, yet the picture count above stays at 0.
    EXPECT_TRUE(box->hasPicture(2));
    EXPECT_EQ(box->objectWidth(2), 25);
    EXPECT_EQ(box->text(1), QString::fromUtf8("■"));
    EXPECT_EQ((std::array<int, 2>{9, 10}), state.TextObjectIds);
    EXPECT_EQ(QPoint(box->objectLeft(9), box->objectTop(9)), QPoint(80, 310));
    EXPECT_EQ(QPoint(box->objectLeft(10), box->objectTop(10)), QPoint(80, 350));
    EXPECT_TRUE(box->isObjectVisible(10));
    EXPECT_EQ(mw->controls().layerList->itemSize(), QSize(75, 25));
}

TEST_F(CanvasObjects, FirstClickPlacesTheNoticeAndTheNextTheFace) {
    placeNotice();
    ASSERT_EQ(box->objectCount(), 11);
    EXPECT_EQ(QRect(box->objectLeft(11), box->objectTop(11), box->objectWidth(11), box->objectHeight(11)),
              QRect(20, 20, 360, 360));
    EXPECT_EQ(box->zoomX(11), 900);
    // The click that places the notice does not take up the face that was clicked.
    EXPECT_TRUE(state.CurrentFacePicture.isEmpty());
    EXPECT_EQ(layerRows(), std::vector<QString>{row(1, 11)});

    clickItem(faces(), 1);
    ASSERT_EQ(box->objectCount(), 12);
    // Zoom is in thousandths: a new face gets 300, so 240 pixels become 72.
    EXPECT_EQ(QRect(box->objectLeft(12), box->objectTop(12), box->objectWidth(12), box->objectHeight(12)),
              QRect(20, 20, 72, 72));
    // The point lies inside both the notice (20 to 380) and the face (20 to 92), so red shows the
    // face painted on top.
    EXPECT_EQ(colourAt(box, QPoint(50, 50)), QColor(Qt::red));
    EXPECT_EQ(state.SelectedObjectId, 0);  // placed, not selected
    // Without a target, another asset click adds an object instead of swapping this one.
    EXPECT_EQ(state.TargetObjectId, 0);
    EXPECT_EQ(state.CreationList, (std::vector<int>{11, 12}));
    EXPECT_EQ(layerRows(), (std::vector<QString>{row(1, 11), row(2, 12)}));
}

TEST_F(CanvasObjects, BodiesGalleryPicturesAndBadBytesArePlacedToo) {
    placeNotice();
    clickItem(bodies(), 1);
    EXPECT_EQ(box->zoomX(12), 650);
    // 400 pixels at 650 thousandths.
    EXPECT_EQ(box->objectWidth(12), 260);

    clickItem(faces(), 3);  // undecodable: listed, but shows nothing
    EXPECT_EQ(box->objectCount(), 13);
    EXPECT_FALSE(box->hasPicture(13));
    EXPECT_EQ(box->objectWidth(13), 0);
    EXPECT_EQ(layerRows().size(), 3u);

    std::vector<QByteArray> copied;
    // Stands in for the real clipboard and records what would be copied.
    c->copyPictureToClipboard = [&](const QByteArray& bytes) { copied.push_back(bytes); };
    state.GalleryMode = FaceListSource::Gallery;
    clickItem(faces(), 2);
    EXPECT_EQ(box->zoomX(14), 650);
    // Gallery pictures use 650 where faces use 300: 240 * 0.65 = 156.
    EXPECT_EQ(box->objectWidth(14), 156);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], state.FacePictures[1]);
}

TEST_F(CanvasObjects, ClickAfterPressingAnObjectSwapsItsPicture) {
    placeNotice();
    clickItem(faces(), 2);  // green face, id 12
    // Position and zoom are moved away from what placing gives (20, 20 and 300), so a swap that
    // placed the picture afresh would be noticed.
    box->moveObject(12, 100, 120);
    box->setLayer(12, 3);
    box->setAngle(12, 30);
    box->setZoom(12, 500, 500);
    const QRect place(box->objectLeft(12), box->objectTop(12), box->objectWidth(12), box->objectHeight(12));
    clickBox(centreOf(12));
    ASSERT_EQ(state.TargetObjectId, 12);

    clickItem(faces(), 1);  // red face of the same size
    EXPECT_EQ(box->objectCount(), 12);
    EXPECT_EQ(colourAt(box, centreOf(12)), QColor(Qt::red));
    EXPECT_EQ(QRect(box->objectLeft(12), box->objectTop(12), box->objectWidth(12), box->objectHeight(12)), place);
    EXPECT_EQ(box->layer(12), 3);
    EXPECT_EQ(box->angle(12), 30);
    EXPECT_EQ(box->zoomX(12), 500);
    EXPECT_EQ(state.SelectedObjectId, 12);

    // This point is outside the notice too, which covers 20 to 380 both ways.
    clickBox(QPoint(390, 5));  // empty spot: no target any more
    EXPECT_EQ(state.TargetObjectId, 0);
    clickItem(faces(), 1);
    EXPECT_EQ(box->objectCount(), 13);
}

TEST_F(CanvasObjects, LayerListRenumbersSkipsDeadIdsAndAlwaysRecounts) {
    placeNotice();
    for (int i = 0; i < 3; ++i) clickItem(faces(), 1);  // 12, 13, 14
    // Destroying an object in the box is followed by an explicit refresh; the rows then close up,
    // and 14 moves to row 3.
    box->destroyObject(13);
    c->RefreshLayerList();
    EXPECT_EQ(layerRows(), (std::vector<QString>{row(1, 11), row(2, 12), row(3, 14)}));

    c->DeleteAllPictures();
    // The ten fixed objects and the notice remain.
    EXPECT_EQ(box->objectCount(), 11);
    EXPECT_TRUE(box->objectExists(11));
    EXPECT_EQ(layerRows(), std::vector<QString>{row(1, 11)});
    clickItem(faces(), 1);
    clickItem(faces(), 2);
    // Ids are not reused: 12 to 14 are gone, yet the next pictures are 15 and 16.
    EXPECT_EQ(layerRows(), (std::vector<QString>{row(1, 11), row(2, 15), row(3, 16)}));

    // Each row keeps its picture's id beside the text the user sees.
    const std::array<int, 3> ids{11, 15, 16};
    for (size_t r = 0; r < ids.size(); ++r) EXPECT_EQ(mw->controls().layerList->itemData(static_cast<int>(r) + 1), ids[r]);
    EXPECT_EQ(box->kindOf(15), ObjectKind::Picture);
    clickItem(mw->controls().layerList, 2);
    EXPECT_EQ(state.SelectedObjectId, 15);
    EXPECT_EQ(state.TargetObjectId, 15);
    EXPECT_EQ(state.HandleOwnerId, 15);
    EXPECT_TRUE(box->isObjectVisible(1));
    EXPECT_EQ(box->boundObject(), 15);

    // This time the notice goes as well. The fixed objects still exist but have no rows, so the
    // list ends up empty.
    for (int id : {11, 15, 16}) box->destroyObject(id);
    c->RefreshLayerList();
    EXPECT_TRUE(layerRows().empty());
}

TEST_F(CanvasObjects, HandleDotsSurroundTheOwnerOneLayerAbove) {
    placeNotice();
    clickItem(faces(), 1);
    box->moveObject(12, 150, 160);
    box->setLayer(11, -10);  // the notice out of the way of the presses
    // One layer above zero and one below, both higher than the notice at -10, so the press reaches
    // the face.
    for (int layer : {4, -3}) {
        box->setLayer(12, layer);
        clickBox(centreOf(12));
        ASSERT_EQ(state.HandleOwnerId, 12);
        // Half of 72 is 36: 150 + 36 and 160 + 36.
        EXPECT_EQ(state.HandleCentre, QPoint(186, 196));
        const auto places = canvasgeo::handleDotPlaces(150, 160, 72, 72);
        for (int dot = 1; dot <= 8; ++dot) {
            EXPECT_TRUE(box->isObjectVisible(dot));
            EXPECT_EQ(box->layer(dot), layer + 1) << dot;
            EXPECT_EQ(QPoint(box->objectLeft(dot), box->objectTop(dot)), places[static_cast<size_t>(dot - 1)]) << dot;
        }
        // The dots are drawn above the face: the pixel of dot 1 is blue.
        const QRect dot1 = box->opaqueRect(1);
        EXPECT_EQ(colourAt(box, dot1.center()), QColor(0, 0, 255));
    }
}

TEST_F(CanvasObjects, PicturesBeyondTheHundredthArePlaced) {
    placeNotice();
    // The loop calls PlaceAsset without clicking the list, so the picture to place is set by hand.
    state.CurrentFacePicture = state.FacePictures[0];
    for (int i = 0; i < 100; ++i) c->PlaceAsset(CanvasController::AssetKind::Face);
    // The notice and 100 faces; the ten fixed objects bring the object count to 111.
    EXPECT_EQ(state.PictureCount, 101);
    EXPECT_EQ(box->objectCount(), 111);
    EXPECT_EQ(state.CreationList.back(), 111);
    EXPECT_EQ(box->zoomX(111), 300);
}

// Twenty pictures: every row of the layer list shows its whole text, and the
// list scrolls by whole rows, a row a wheel notch, down to the last row
// shown whole at the bottom.
TEST_F(CanvasObjects, LayerListShowsWholeRowsAndScrollsByThem) {
    placeNotice();
    for (int i = 0; i < 19; ++i) clickItem(faces(), 1);
    IconList* list = mw->controls().layerList;
    ASSERT_EQ(list->count(), 20);
    for (int item = 1; item <= list->count(); ++item) EXPECT_EQ(list->shownText(item), list->itemText(item)) << item;

    const int rowHeight = list->itemSize().height();
    const auto notch = [&](int delta) {
        const QPointF at(30, 30);
        QWheelEvent e(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &e);
    };
    // Probes one pixel below the top edge, so it gives the row at the top of the view.
    const auto firstShown = [&] { return list->itemAt(QPoint(30, 1)); };
    EXPECT_EQ(firstShown(), 1);
    notch(-120);
    EXPECT_EQ(firstShown(), 2);
    EXPECT_EQ(list->itemRect(2).top(), 0);
    // More notches than there are rows, so the list surely reaches its end.
    for (int i = 0; i < 30; ++i) notch(-120);
    const QRect last = list->itemRect(20);
    EXPECT_LE(last.bottom(), list->viewport()->height() - 1);
    // With the check above, this leaves less than one row of space under the last row: for a
    // height of 25, 0 to 24 pixels.
    EXPECT_GT(last.bottom(), list->viewport()->height() - 1 - rowHeight);
    EXPECT_EQ(list->itemRect(firstShown()).top(), 0);
    // Scrolling back from the end must also land on a row's top edge.
    notch(120);
    EXPECT_EQ(list->itemRect(firstShown()).top(), 0);
}

}  // namespace
