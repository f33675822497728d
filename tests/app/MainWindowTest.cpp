/*
 * Checks the main window as a user meets it: the places and captions of its controls, dragging,
 * hover colours, buttons, links, and what it reads and writes in its program folder. Each test
 * builds its own MainWindowFixture, puts files or addresses in place where it needs them, and then
 * creates the window, because these are taken up at creation or soon after. Input is sent through
 * QTest or as direct events, and the results are read from the controls, from config.ini or from
 * the top-level windows of the application. Effects that may come later from the event loop are
 * waited for.
 */
#include "app/MainWindow.h"

#include "app/AppState.h"
#include "app/MessageWindow.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "captions/CaptionColorPanel.h"
#include "online/Endpoints.h"
#include "platform/DesktopLinks.h"
#include "platform/Ini.h"
#include "platform/skin/IconList.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A MainWindow on a sandbox as its program folder.
struct MainWindowFixture {
    // The order of the members matters: they are destroyed in reverse, so the window goes first,
    // while the endpoints, the state and the sandbox folder it was built on still exist.
    testutil::SandboxDir run;
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::unique_ptr<MainWindow> window;

    // Passing false leaves the sandbox without a config folder, for the case where the window must
    // not make one itself.
    explicit MainWindowFixture(bool withConfigFolder = true) {
        if (withConfigFolder) run.mkdir("config");
        state.RunDirectory = run.path();
    }
    // Builds and shows the window. Files in the sandbox and changes to the endpoints have to be in
    // place before this call. The fixture keeps ownership, so the returned reference is good until
    // the fixture ends or open() is called again.
    MainWindow& open() {
        window = std::make_unique<MainWindow>(state, endpoints);
        window->move(40, 30);
        window->show();
        return *window;
    }
};

// Stands in for the desktop's handler of web addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Holds the addresses in the order they were opened, repeats included, so a test can compare
    // the whole sequence.
    QStringList opened;
public slots:
    // Qt calls this slot by its name, which the test hands to setUrlHandler() as the string
    // "open"; a new name here has to be given there too.
    void open(const QUrl& url) { opened << url.toString(); }
};

}  // namespace

// Compares the window with a table of object names, rectangles and captions. The rectangles are in
// the window's coordinates, which is why the lookup takes direct children alone: a deeper widget's
// geometry would be relative to its own parent.
TEST(MainWindowLayout, EveryControlAtItsPlaceWithItsNameAndCaption) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    EXPECT_EQ(w.size(), QSize(1100, 667));
    EXPECT_EQ(w.windowTitle(), u("Mugsmithv3.0"));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.parentWidget(), nullptr);

    const struct {
        const char* name;
        QRect place;
        const char* caption;  // nullptr: no caption to check
    } table[] = {
        {"窗口EX1", {0, 1, 48, 48}, nullptr},
        {"图片框EX1", {0, 0, 1110, 56}, nullptr},
        {"按钮EX4", {240, 1, 144, 57}, nullptr},
        {"标签EX3", {456, 32, 56, 32}, "赞"},
        {"按钮EX2_使用帮助", {830, 5, 66, 56}, "使用帮助"},
        {"按钮EX2_设置", {903, 0, 66, 56}, nullptr},
        {"按钮EX3_最小化", {969, 0, 66, 56}, nullptr},
        {"按钮EX1_退出", {1034, 0, 66, 56}, nullptr},
        {"图标列表框EX1_body类", {0, 56, 78, 585}, nullptr},
        {"组合框EX1_身体", {81, 60, 200, 25}, nullptr},
        {"图标列表框EX1_身体", {82, 90, 200, 550}, nullptr},
        {"标签EX4", {291, 82, 72, 24}, "幅度控制："},
        {"滑块条EX1", {352, 82, 342, 24}, nullptr},
        {"图片框EX3", {290, 109, 408, 412}, nullptr},
        {"图标列表框EX1_图层", {709, 113, 76, 393}, nullptr},
        {"按钮EX2", {709, 530, 60, 23}, "清空文字"},
        {"按钮EX3", {709, 562, 60, 23}, "清空文字"},
        {"按钮EX5", {709, 598, 60, 23}, "清空画板"},
        {"组合框EX1_图库", {790, 61, 116, 25}, nullptr},
        {"按钮EX1", {911, 62, 79, 25}, "个人图库"},
        {"图标列表框EX1_脸型", {791, 90, 200, 550}, nullptr},
        {"图标列表框EX1_face类", {998, 56, 106, 553}, nullptr},
        {"按钮EX_照片做脸", {1000, 613, 92, 25}, "照片做脸"},
        {"图片框EX2", {-8, 641, 1110, 26}, nullptr},
        {"标签EX1", {0, 641, 192, 25}, ""},
        {"标签EX5_在线人数", {203, 643, 117, 23}, "共有：0 人在斗图"},
        {"标签EX2", {984, 641, 118, 25}, ""},
    };
    // A name has to occur exactly once among the direct children. The assertion ends the test at a
    // missing name, since front() on an empty list would be invalid.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const auto found = w.findChildren<QWidget*>(u(row.name), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.front()->geometry(), row.place);
        // A null caption skips the check, while an empty one is still compared: the labels listed
        // with "" must really have no text.
        if (!row.caption) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(found.front())) {
            EXPECT_EQ(button->text(), u(row.caption));
        } else if (auto* label = qobject_cast<QLabel*>(found.front())) {
            EXPECT_EQ(label->text(), u(row.caption));
        } else {
            ADD_FAILURE() << "no caption";
        }
    }
    // The face window's button is no part of the skin's edge: it keeps clear of the window's.
    const QRect faceButton = w.findChild<QWidget*>(u("按钮EX_照片做脸"))->geometry();
    // In a window of 1100 by 667 the inner area runs from x 6 to 1093 and y 6 to 660. The button's
    // right edge is at 1000 + 92 - 1 = 1091 and its bottom at 613 + 25 - 1 = 637, so it lies
    // inside with 2 pixels to spare on the right.
    EXPECT_TRUE(w.rect().adjusted(6, 6, -6, -6).contains(faceButton)) << faceButton.right();
    EXPECT_FALSE(w.findChild<QWidget*>(u("标签EX5_在线人数"))->isVisible());
    EXPECT_EQ(w.findChild<QWidget*>(u("标签EX1"))->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(w.findChild<QWidget*>(u("标签EX2"))->cursor().shape(), Qt::PointingHandCursor);

    // The update timer is stopped; the online-count timer runs every 30 s
    // from the first frame on.
    auto* updateTimer = w.findChild<QTimer*>(u("时钟1"));
    auto* onlineTimer = w.findChild<QTimer*>(u("时钟2"));
    ASSERT_TRUE(updateTimer && onlineTimer);
    EXPECT_FALSE(updateTimer->isActive());
    EXPECT_TRUE(testutil::waitUntil([&] { return onlineTimer->isActive(); }));
    EXPECT_EQ(onlineTimer->interval(), 30000);
}

// Drags the window once by each strip and checks after each drag that the canvas, its overlay and
// the caption panes have kept their distance from the window's corner.
TEST(MainWindowLayout, DraggingEitherStripMovesTheWindowWithItsPanes) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    const MainWindowControls& c = w.controls();
    const struct {
        QWidget* pane;
        QSize size;
        QPoint offset;
    } panes[] = {
        {c.canvasWindow, {400, 400}, MainWindow::kCanvasOffset},
        {c.handleOverlay, {400, 400}, MainWindow::kCanvasOffset},
        {c.captionBar, {417, 109}, MainWindow::kCaptionBarOffset},
        {c.captionColorPanel, {73, 72}, MainWindow::kCaptionBarOffset},
    };
    // The table above takes its offsets from these constants, so a changed constant would move
    // both sides of that comparison. The literal values here pin the layout itself.
    EXPECT_EQ(MainWindow::kCanvasOffset, QPoint(297, 112));
    EXPECT_EQ(MainWindow::kCaptionBarOffset, QPoint(288, 520));

    // Starts from where the window really is, not from the (40, 30) asked for in open(), and adds
    // up: after both strips the window is (74, 46) away from here.
    QPoint expectedPos = w.pos();
    const QPoint step(37, 23);
    for (PictureBox* strip : {c.topStrip, c.bottomStrip}) {
        SCOPED_TRACE(strip->objectName().toStdString());
        // The point is in the strip's own coordinates and has to lie inside both strips; the
        // bottom one is just 26 pixels high, so a y of 12 fits either.
        const QPoint grab(300, 12);
        QTest::mousePress(strip, Qt::LeftButton, {}, grab);
        // The strip has not moved yet when this is sent, so the pointer's global position changes
        // by exactly one step, and the window should follow by the same amount.
        QTest::mouseMove(strip, grab + step);
        QTest::mouseRelease(strip, Qt::LeftButton, {}, grab + step);
        expectedPos += step;
        // The position may change later than the events are sent, so it is waited for. A failure
        // ends the test, as the next drag builds on this position.
        ASSERT_TRUE(testutil::waitUntil([&] { return w.pos() == expectedPos; }, std::chrono::milliseconds(2000)))
            << "window at " << w.pos().x() << "," << w.pos().y();
        for (const auto& p : panes) {
            SCOPED_TRACE(p.pane->metaObject()->className());
            ASSERT_NE(p.pane, nullptr);
            EXPECT_TRUE(p.pane->isVisible());
            EXPECT_EQ(p.pane->size(), p.size);
            // Both corners are compared in global coordinates, so the check holds whether a pane
            // is a child of the window or a window of its own.
            EXPECT_EQ(p.pane->mapToGlobal(QPoint(0, 0)), w.mapToGlobal(QPoint(0, 0)) + p.offset);
        }
    }

    // A press elsewhere, e.g. on the canvas frame, drags nothing.
    auto* frame = w.findChild<QWidget*>(u("图片框EX3"));
    QTest::mousePress(frame, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(frame, QPoint(60, 60));
    QTest::mouseRelease(frame, Qt::LeftButton, {}, QPoint(60, 60));
    // Lets queued events run first, so that a move still under way would show up in the check of
    // the position.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.pos(), expectedPos);
}

TEST(MainWindowLayout, HoverColoursOfHelpButtonAndSiteLinks) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    const MainWindowControls& c = w.controls();

    // The hover events are sent straight to the widget, so the test does not depend on where the
    // real pointer is. sendEvent() returns after delivery, which is why the colours can be checked
    // at once without waiting.
    auto enter = [](QWidget* target) {
        QEnterEvent e(QPointF(3, 3), QPointF(3, 3), target->mapToGlobal(QPointF(3, 3)));
        QCoreApplication::sendEvent(target, &e);
    };
    auto leave = [](QWidget* target) {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(target, &e);
    };

    enter(c.helpButton);
    EXPECT_EQ(c.helpButton->textColor(), QColor(255, 0, 0));
    leave(c.helpButton);
    EXPECT_EQ(c.helpButton->textColor(), QColor(255, 255, 255));

    for (SkinLabel* link : {c.siteLinkLeft, c.siteLinkRight}) {
        SCOPED_TRACE(link->objectName().toStdString());
        // Checked before entering too, so that the highlight seen afterwards is known to come from
        // the hover.
        EXPECT_EQ(link->highlight(), 0u);
        enter(link);
        EXPECT_EQ(link->highlight(), qRgba(46, 254, 26, 255));
        leave(link);
        EXPECT_EQ(link->highlight(), 0u);
    }
}

TEST(MainWindowButtons, MinimiseButtonMinimises) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    QTest::mouseClick(w.controls().minimiseButton, Qt::LeftButton);
    // The window system may apply the new state after the click has returned, hence the wait of up
    // to two seconds.
    EXPECT_TRUE(testutil::waitUntil([&] { return w.isMinimized(); }, std::chrono::milliseconds(2000)));
}

// Tells two ways of ending apart: a plain close must leave the list choices unsaved, and the exit
// button must save them and send exitRequested once. The choices are set before the close, so
// there is something that could have been written.
TEST(MainWindowButtons, ExitButtonSavesListChoicesAndAsksToEnd) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    QSignalSpy exits(&w, &MainWindow::exitRequested);
    w.controls().bodyChoiceCombo->setText(u("有脸"));
    w.controls().galleryCombo->setText(u("我的图库"));

    // Closing the window by other means writes no list choices.
    w.close();
    // The empty result stands for a key that was not written.
    EXPECT_EQ(ini::readKey(f.state.configIni(), "combo box", "body"), "");
    // The closed window is shown again so that its exit button can be clicked in the same run,
    // with the same choices still set.
    w.show();

    QTest::mouseClick(w.controls().exitButton, Qt::LeftButton);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(ini::readKey(f.state.configIni(), "combo box", "body"), "有脸");
    // The gallery combo is kept under the key "face", beside the body choice in the same section.
    EXPECT_EQ(ini::readKey(f.state.configIni(), "combo box", "face"), "我的图库");
    // Saving the choices must leave the other sections in place, here the entry that the window
    // puts into a new config.ini.
    EXPECT_EQ(ini::readKey(f.state.configIni(), "up", "up"), "y");
}

TEST(MainWindowCreation, ConfigIniComesIntoExistenceOnlyInAnExistingFolder) {
    {
        SCOPED_TRACE("config folder without config.ini");
        MainWindowFixture f;
        f.open();
        // The comparison is byte for byte, so the line ends of the new file, CR LF, are part of
        // what is checked.
        EXPECT_EQ(testutil::readFile(f.state.configIni()), QByteArray("[up]\r\nup=y\r\n"));
    }
    {
        SCOPED_TRACE("no config folder: nothing is made, no message");
        MainWindowFixture f(false);
        f.open();
        EXPECT_FALSE(std::filesystem::exists(f.run / "config"));
    }
    {
        SCOPED_TRACE("an existing config.ini is left as it is");
        MainWindowFixture f;
        const QByteArray mine("[up]\nup=o\n[view]\nview=y");
        f.run.write("config/config.ini", mine);
        f.open();
        // The sample has bare LF line ends, no line end at the bottom and another value for "up",
        // so rewriting the file or filling in the default would be noticed.
        EXPECT_EQ(testutil::readFile(f.state.configIni()), mine);
    }
}

// A config.ini that will not be written at the end (read-only, or too large
// to be read whole) is named once in a message at the start.
TEST(MainWindowCreation, ConfigIniThatWillNotBeKeptIsSaidOnce) {
    // Collects the message windows whose text names config.ini, so that other messages open at the
    // same time do not disturb the count.
    const auto configMessages = [] {
        std::vector<MessageWindow*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWindow*>(w); box && box->messageLabel()->text().contains("config.ini"))
                out.push_back(box);
        return out;
    };
    // The ordinary file is the counter-check: it must bring no message, which shows that the other
    // two are caused by the state of the file and not by its presence.
    for (const char* kind : {"read-only", "huge", "ordinary"}) {
        SCOPED_TRACE(kind);
        MainWindowFixture f;
        const std::string k = kind;
        const auto file = f.run.write("config/config.ini",
                                      k == "huge" ? QByteArray(2 * 1024 * 1024, ';') : QByteArray("[up]\nup=o\n"));
        // The permission is taken away after the file has been written, since the sandbox could
        // not fill it otherwise.
        if (k == "read-only") std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        f.open();
        const auto shown = configMessages();
        EXPECT_EQ(shown.size(), k == "ordinary" ? 0u : 1u);
        // The messages are deleted before the next round, where they would otherwise still be
        // among the top-level windows and be counted again.
        for (MessageWindow* box : shown) delete box;
    }
}

// The first frame of MainWindow waits for nothing it does not show: the
// pictures of the first categories and the start-up notice come after it.
TEST(MainWindowCreation, PicturesAndNoticeComeAfterTheFirstFrame) {
    // The window is built here without open(), because open() also shows it and the state before
    // the first frame could then not be checked.
    MainWindowFixture f;
    f.run.write("cache/face/red/1.png", testutil::makePng(240, 240, Qt::red));
    f.run.write("cache/body/blue/no face/1.png", testutil::makePng(200, 300, Qt::blue));
    f.window = std::make_unique<MainWindow>(f.state, f.endpoints);
    const MainWindowControls& c = f.window->controls();
    // Looks for a visible top-level window by its object name, afresh at each call, so it serves
    // both before and after the window is shown.
    auto noticeOpen = [] {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget* w) { return w->objectName() == u("NoticeWindow") && w->isVisible(); });
    };
    EXPECT_EQ(c.faceList->count(), 0);
    EXPECT_EQ(c.bodyList->count(), 0);
    EXPECT_FALSE(noticeOpen());
    f.window->show();
    // Each category folder holds one picture, so a count of 1 in both lists means that the first
    // categories have been loaded.
    EXPECT_TRUE(testutil::waitUntil([&] { return c.faceList->count() == 1 && c.bodyList->count() == 1; }));
    EXPECT_EQ(c.faceCategoryList->itemText(1), u("red"));
    // There is no wait of its own here: the notice must already be open by the time both lists are
    // filled.
    EXPECT_TRUE(noticeOpen());
}

TEST(MainWindowCreation, WordFilesFillTheirCaptionCombos) {
    MainWindowFixture f;
    // The star separates the entries and line breaks inside an entry are dropped, so "wor", CR LF,
    // "ld" becomes "world". What follows the last star is just empty and adds no entry, which
    // leaves two.
    f.run.write("config/word1.txt", QByteArray("hello*wor\r\nld\r\n*"));
    // The second file is an older one, in GBK: "你好*再见".
    f.run.write("config/word2.txt", QByteArray("\xc4\xe3\xba\xc3*\xd4\xd9\xbc\xfb"));
    MainWindow& w = f.open();
    SkinComboBox* first = w.controls().captionBar->caption1Combo();
    SkinComboBox* second = w.controls().captionBar->caption2Combo();
    // The count is asserted before the items are read. Items are numbered from 1, so the two
    // entries are at 1 and 2.
    ASSERT_EQ(first->count(), 2);
    EXPECT_EQ(first->itemTextAt(1), u("hello"));
    EXPECT_EQ(first->itemTextAt(2), u("world"));
    ASSERT_EQ(second->count(), 2);
    EXPECT_EQ(second->itemTextAt(1), u("你好"));
    EXPECT_EQ(second->itemTextAt(2), u("再见"));
}

TEST(MainWindowButtons, LinksOpenTheirAddressesWithTheSystemHandler) {
    MainWindowFixture f;
    // The addresses are changed before open(), since the window is built with these endpoints.
    f.endpoints.SiteBase = "http://site.test";
    f.endpoints.HelpPageUrl = "http://help.test/page";
    f.endpoints.JoinGroupLink = "https://join.test/group?k=1";
    MainWindow& w = f.open();
    UrlCatcher catcher;
    // The handlers are registered for the whole process and per scheme, so both http and https
    // need one for the catcher to see all four addresses.
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");

    QTest::mouseClick(w.controls().helpButton, Qt::LeftButton);
    QTest::mouseClick(w.controls().joinGroupButton, Qt::LeftButton);
    // The site links act on the press itself, so no release is sent, unlike for the two buttons
    // above.
    QTest::mousePress(w.controls().siteLinkLeft, Qt::LeftButton);
    QTest::mousePress(w.controls().siteLinkRight, Qt::LeftButton);
    // The handlers are taken away before the checks and before the catcher goes out of scope; left
    // in place, they would also reach into later tests.
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");

    // The list fixes the order of the clicks as well as the addresses. Both site links lead to
    // SiteBase, so it stands there twice.
    EXPECT_EQ(catcher.opened, QStringList({"http://help.test/page", "https://join.test/group?k=1", "http://site.test",
                                           "http://site.test"}));
}

// The offscreen platform, like a desktop without a browser, has nothing to
// hand an address to.
TEST(MainWindowButtons, LinksWithNoBrowserToOpenThemSaySo) {
    MainWindowFixture f;
    MainWindow& w = f.open();
    // One button and one label link are tried, as they are triggered differently: the first by a
    // full click, the second by a press.
    const struct {
        const char* name;
        std::function<void()> click;
    } links[] = {
        {"使用帮助", [&] { QTest::mouseClick(w.controls().helpButton, Qt::LeftButton); }},
        {"site link", [&] { QTest::mousePress(w.controls().siteLinkRight, Qt::LeftButton); }},
    };
    for (const auto& link : links) {
        QStringList said;
        // The result is compared right after click() returns, so the message has to be read while
        // the click is still being handled. The timer does that from the event loop, 100 ms after
        // it is set.
        QTimer::singleShot(100, [&said] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<MessageWindow*>(top); box && box->isVisible())
                    said << box->messageLabel()->text();
        });
        link.click();
        // The comparison is with a list of one text, so no message at all and a second visible
        // message both fail.
        EXPECT_EQ(said, QStringList{QString::fromUtf8(kNoBrowserMessage)}) << link.name;
    }
}

#include "MainWindowTest.moc"
