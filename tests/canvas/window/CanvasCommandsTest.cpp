#include "CanvasFixture.h"

#include "app/MessageWindow.h"
#include "canvas/CanvasCommands.h"
#include "platform/skin/SkinButton.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A face whose mirror images differ from it: red with a blue top-left quarter.
QByteArray asymmetricFace() {
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 0, 120, 120, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class Commands : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        setFaces({asymmetricFace()});
        for (int i = 0; i < 3; ++i) clickItem(mw->controls().faceList, 1);  // 11 the notice, 12 and 13 faces
        ASSERT_TRUE(box->objectExists(13));
        box->moveObject(12, 150, 160);
        box->moveObject(13, 20, 250);
    }
    void select(int id) { clickBox(centreOf(id)); }
    // As the user does: by the item's text.
    void choose(const char* text) {
        const int item = state.CanvasMenu.itemNumbered(u(text));
        ASSERT_GT(item, 0) << text;
        state.CanvasMenu.choose(item);
    }

};

TEST_F(Commands, MenuHasItsTenItemsThenUndoAndRedoAndPopsUpOnRightClickAnywhereInTheBox) {
    const PopupMenu& menu = state.CanvasMenu;
    const char* texts[] = {"上移一层", "下移一层", "分割线", "删除",   "全部删除", "保存并复制", "复制场景",
                           "左右镜像", "上下镜像", "撤销镜像", "分割线", "撤销",     "重做"};
    ASSERT_EQ(menu.itemCount(), 13);
    for (int i = 1; i <= 13; ++i) {
        EXPECT_EQ(menu.itemText(i), u(texts[i - 1])) << i;
        EXPECT_EQ(menu.isSeparator(i), i == 3 || i == 11) << i;
    }
    for (QPoint at : {centreOf(12), QPoint(390, 5)}) {
        QTest::mouseClick(win, Qt::RightButton, {}, atBox(at));
        ASSERT_NE(menu.menu(), nullptr);
        EXPECT_TRUE(menu.menu()->isVisible());
        EXPECT_EQ(menu.menu()->actions().size(), 13);
        EXPECT_TRUE(menu.menu()->actions().at(2)->isSeparator());
        EXPECT_TRUE(menu.menu()->actions().at(10)->isSeparator());
        menu.menu()->hide();
    }
}

TEST_F(Commands, EachItemRunsItsOwnCommandAndSeparatorsRunNone) {
    select(12);
    int saves = 0;
    mw->controls().canvasCommands->saveAndCopy = [&] { ++saves; };
    const QImage before = box->grab().toImage();
    const int layer = box->layer(12);
    for (int item : {0, 3, 11, 14}) state.CanvasMenu.choose(item);
    EXPECT_EQ(box->grab().toImage(), before);
    EXPECT_EQ(box->layer(12), layer);
    EXPECT_EQ(saves, 0);

    // The actions follow their items when the menu pops up for real.
    QTest::mouseClick(win, Qt::RightButton, {}, atBox(centreOf(12)));
    ASSERT_NE(state.CanvasMenu.menu(), nullptr);
    const QList<QAction*> actions = state.CanvasMenu.menu()->actions();
    actions.at(7)->trigger();  // 左右镜像
    EXPECT_EQ(box->flip(12), Flip::LeftRight);
    actions.at(5)->trigger();  // 保存并复制
    EXPECT_EQ(saves, 1);
    state.CanvasMenu.menu()->hide();
}

TEST_F(Commands, SaveItemSavesAsTheSaveButtonDoes) {
    sandbox.mkdir("cache/My picture/g");
    mw->controls().galleryCombo->setText(u("g"));
    QStringList shown = messagesDuring([&] { choose("保存并复制"); });
    EXPECT_TRUE(std::filesystem::is_regular_file(sandbox / "cache/My picture/g/1.jpg"));
    EXPECT_EQ(shown, QStringList{u("亲~ 已经保存好啦~")});
}

TEST_F(Commands, MenuActsOnHandleOwnerWhileKeysActOnTheSelection) {
    select(12);
    // Pressing a handle dot selects the dot; the dots still belong to 12.
    // (Its release over the notice re-places the dots, which must not start
    // placing them around the selected dot without end.)
    clickBox(box->opaqueRect(1).center());
    ASSERT_EQ(state.SelectedObjectId, 1);
    ASSERT_EQ(state.HandleOwnerId, 12);
    const int dotLayer = box->layer(1);
    const int faceLayer = box->layer(12);

    choose("上移一层");
    EXPECT_EQ(box->layer(12), faceLayer + 1);
    choose("上下镜像");
    EXPECT_EQ(box->flip(12), Flip::UpDown);
    EXPECT_EQ(box->flip(1), Flip::None);

    // The box has the focus after the press: its key event.
    QTest::keyClick(win, Qt::Key_PageUp);
    EXPECT_EQ(box->layer(1), dotLayer + 1);
    EXPECT_EQ(box->layer(12), faceLayer + 1);
    // MainWindow's own key event, with nothing focused; reaching MainWindow
    // through the box must not count twice.
    box->clearFocus();
    QTest::keyClick(win, Qt::Key_PageDown);
    QTest::keyClick(win, Qt::Key_PageDown);
    EXPECT_EQ(box->layer(1), dotLayer - 1);
    EXPECT_EQ(box->layer(12), faceLayer + 1);

    choose("下移一层");
    choose("下移一层");
    EXPECT_EQ(box->layer(12), faceLayer - 1);  // layers may go negative
}

// With a list or a combo box of MainWindow focused, Page Up, Page Down and
// Delete are still MainWindow's commands, and a combo box changes only when
// an item is picked from it.
TEST_F(Commands, ListsAndComboBoxesLeavePageKeysAndDeleteToMainWindow) {
    const auto& ctl = mw->controls();
    ctl.galleryCombo->insertItemAt(1, u("表情"));
    ctl.galleryCombo->insertItemAt(2, u("斗图"));
    ctl.galleryCombo->setText(u("表情"));
    clickItem(ctl.layerList, 2);
    ASSERT_EQ(state.SelectedObjectId, 12);
    ASSERT_EQ(QApplication::focusWidget(), ctl.layerList);  // as a click leaves it
    const int layer = box->layer(12);
    for (QWidget* w : std::initializer_list<QWidget*>{ctl.layerList, ctl.faceList, ctl.bodyCategoryList,
                                                     ctl.bodyChoiceCombo, ctl.galleryCombo}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->setFocus();
        auto* combo = qobject_cast<QComboBox*>(w);
        const QString text = combo ? combo->currentText() : QString();
        QTest::keyClick(win, Qt::Key_PageUp);
        EXPECT_EQ(box->layer(12), layer + 1);
        QTest::keyClick(win, Qt::Key_PageDown);
        QTest::keyClick(win, Qt::Key_PageDown);
        EXPECT_EQ(box->layer(12), layer - 1);
        QTest::keyClick(win, Qt::Key_PageUp);
        if (!combo) continue;
        QTest::keyClick(win, Qt::Key_Down);
        QWheelEvent turn(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &turn);
        EXPECT_EQ(combo->currentText(), text);
    }
    // Delete in a combo box's field deletes text while there is text after
    // the cursor; past its end it is MainWindow's Delete.
    ctl.galleryCombo->setFocus();
    ctl.galleryCombo->lineEdit()->setCursorPosition(0);
    QTest::keyClick(win, Qt::Key_Delete);
    EXPECT_EQ(ctl.galleryCombo->currentText(), u("情"));
    EXPECT_TRUE(box->objectExists(12));
    ctl.galleryCombo->lineEdit()->end(false);
    QTest::keyClick(win, Qt::Key_Delete);
    EXPECT_FALSE(box->objectExists(12));
    // And from a list.
    clickItem(ctl.layerList, 2);
    ASSERT_EQ(state.SelectedObjectId, 13);
    QTest::keyClick(win, Qt::Key_Delete);
    EXPECT_FALSE(box->objectExists(13));
}

TEST_F(Commands, DeleteNeedsASelectionAndASecondDeleteFindsNothing) {
    clickBox(QPoint(390, 5));  // nothing selected
    ASSERT_EQ(state.SelectedObjectId, 0);
    EXPECT_EQ(messagesDuring([&] { choose("删除"); }), QStringList{u("请选择图层再删除")});
    EXPECT_TRUE(box->objectExists(12));

    select(12);
    ASSERT_TRUE(box->isObjectVisible(1));
    EXPECT_TRUE(messagesDuring([&] { QTest::keyClick(win, Qt::Key_Delete); }).isEmpty());
    EXPECT_FALSE(box->objectExists(12));
    EXPECT_FALSE(box->isObjectVisible(1));
    EXPECT_EQ(layerRows().size(), 2u);
    // The selection still names the object gone: nothing more happens.
    EXPECT_EQ(state.SelectedObjectId, 12);
    EXPECT_TRUE(messagesDuring([&] { QTest::keyClick(win, Qt::Key_Delete); }).isEmpty());
    EXPECT_TRUE(box->objectExists(11));
    EXPECT_TRUE(box->objectExists(13));

    // The reserved text objects are never deleted.
    state.SelectedObjectId = 9;
    choose("删除");
    EXPECT_TRUE(box->objectExists(9));
}

TEST_F(Commands, DeleteAllAndTheClearButtonKeepObject11) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"menu", [&] { choose("全部删除"); }},
        {"button", [&] { clickOn(mw->controls().clearCanvasButton, QPoint(10, 10)); }},
    };
    for (const auto& [name, deleteAll] : ways) {
        SCOPED_TRACE(name);
        clickBox(QPoint(390, 5));
        clickItem(mw->controls().faceList, 1);  // one more face
        const int newest = box->objectCount() + state.PictureCount;  // above every id handed out
        deleteAll();
        EXPECT_TRUE(box->objectExists(11));
        for (int id = 12; id <= newest; ++id) EXPECT_FALSE(box->objectExists(id)) << id;
        EXPECT_EQ(layerRows().size(), 1u);
    }
}

// Clearing is for what lies over the body: with the notice deleted first,
// the body still stays (and Ctrl+Z brings the cleared faces back).
TEST_F(Commands, ClearingKeepsTheBodyAlsoWhenTheNoticeIsGone) {
    setBodies({testutil::makePng(200, 300, Qt::green)});
    clickBox(QPoint(390, 5));  // nothing selected: the body is a picture of its own
    clickItem(mw->controls().bodyList, 1);
    const int body = state.CreationList.back();
    ASSERT_GT(body, 13);
    ASSERT_EQ(box->composition().picture(body)->source().size(), QSize(200, 300));
    clickItem(mw->controls().layerList, 1);  // the notice, under the body
    ASSERT_EQ(state.SelectedObjectId, 11);
    mw->controls().canvasCommands->deleteSelected();
    ASSERT_FALSE(box->objectExists(11));
    clickItem(mw->controls().faceList, 1);  // one more face, over the body

    clickOn(mw->controls().clearCanvasButton, QPoint(10, 10));
    EXPECT_TRUE(box->objectExists(body));
    for (int id : {12, 13, body + 1}) EXPECT_FALSE(box->objectExists(id)) << id;
    EXPECT_EQ(layerRows().size(), 1u);

    choose("撤销");
    for (int id : {12, 13, body, body + 1}) EXPECT_TRUE(box->objectExists(id)) << id;
}

TEST_F(Commands, MirrorsReplaceEachOtherAndUndoRestoresTheLook) {
    select(12);
    clickBox(QPoint(390, 5));  // the menu still acts on 12
    const QImage before = box->grab().toImage();
    choose("左右镜像");
    EXPECT_EQ(box->flip(12), Flip::LeftRight);
    choose("上下镜像");
    EXPECT_EQ(box->flip(12), Flip::UpDown);
    EXPECT_NE(box->grab().toImage(), before);
    choose("撤销镜像");
    EXPECT_EQ(box->flip(12), Flip::None);
    EXPECT_EQ(box->grab().toImage(), before);
}

}  // namespace
