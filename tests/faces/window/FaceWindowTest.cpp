/*
 * Drives a real face window through its widgets and checks what the user sees, what lands on disk
 * and what its hooks receive. Each test builds a Rig, which opens the window over a sandbox folder
 * and records saves, placed pictures and messages. Photos are loaded asynchronously, so tests wait
 * for photoDone before they look at faces, and the preview is read after pending events have run.
 * Widgets are looked up by object name, so renaming one in the window breaks the tests here.
 * Reopening the window over the same folder shows which settings survive in the config file.
 */
#include "faces/CutoutView.h"
#include "faces/FaceWindow.h"
#include "faces/PhotoView.h"
#include "platform/Ini.h"
#include "platform/Workers.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <set>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

QByteArray portrait() {
    return testutil::readFile(std::filesystem::path(MUGSMITH_SOURCE_DIR) / "tests/faces/photos/grace_hopper_512x512.jpg");
}

// A photo with no face in it.
QByteArray blankPng() { return testutil::makePng(400, 300, QColor(90, 140, 200)); }

// A face window over a sandbox program folder, with hooks that record.
struct Rig {
    // Declared first and so destroyed last: the folder outlives the other members.
    testutil::SandboxDir dir;
    ProgramFolder folder;
    // Each saved category with the flag telling whether it was new, in the order of the saves.
    std::vector<std::pair<std::string, bool>> saved;
    std::vector<QByteArray> placed;
    std::vector<QString> messages;
    std::vector<std::string> categories{"开心", "生气"};
    // A QPointer turns null when its window is destroyed, so the deletes in open() and the
    // destructor never see a stale pointer.
    QPointer<FaceWindow> window;

    // The folder path and its directories are set up before open(), since the window is
    // constructed from them. Only one of the two categories gets a directory.
    Rig() {
        initUiDispatcher();
        folder.RunDirectory = dir.path();
        dir.mkdir("config");
        dir.mkdir("cache/face/开心");
        open();
    }
    // The window goes before any member does, because its hooks write to the vectors through this.
    ~Rig() { delete window; }

    // Replaces the current window, so a reference taken from an earlier call or from rig.window
    // dangles afterwards. The sandbox folder stays, which lets a test imitate a restart of the
    // program.
    FaceWindow& open() {
        delete window;
        FaceWindowHooks hooks{[this] { return categories; },
                              [this](const std::string& c, bool isNew) { saved.emplace_back(c, isNew); },
                              [this](const QByteArray& png) { placed.push_back(png); }};
        // The hooks capture this, so a Rig must stay where it was built. Of a message only the
        // last string is kept.
        window = new FaceWindow(folder, hooks,
                                [this](int, const QString&, const QString&, const QString& m) { messages.push_back(m); });
        window->show();
        return *window;
    }
    template <typename T>
    T* child(const char* name) const {
        // A wrong name or type gives null. The failure is recorded but not fatal, so a caller that
        // uses the result directly would then dereference null.
        T* c = window->findChild<T*>(u(name));
        EXPECT_TRUE(c) << name;
        return c;
    }
    void click(const char* button) { child<SkinButton>(button)->click(); }
    // Opens the photo and waits until its faces are in.
    bool openAndWait(const QByteArray& bytes) {
        bool done = false;
        // Connected before the photo is opened, so the signal can't be missed even if it comes
        // during the call.
        const auto c = QObject::connect(window, &FaceWindow::photoDone, [&] { done = true; });
        window->openPhoto(bytes);
        const bool ok = testutil::waitUntil([&] { return done; }, std::chrono::seconds(20));
        // The lambda refers to the local done, so it must not stay connected after this function
        // returns.
        QObject::disconnect(c);
        return ok;
    }
    // The face as shown once the preview has caught up.
    QImage face() {
        // Lets queued preview work run first; without it the face from before the last change
        // could be returned.
        QCoreApplication::processEvents();
        return window->face();
    }
};

// Collects the red value of each pixel that isn't fully transparent and sets coloured if any such
// pixel has unequal channels. Half-transparent rim pixels count too. When coloured stays false,
// red stands for the grey.
std::set<int> greysInside(const QImage& face, bool* coloured) {
    std::set<int> greys;
    *coloured = false;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QRgb p = face.pixel(x, y);
            if (qAlpha(p) == 0) continue;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) *coloured = true;
            greys.insert(qRed(p));
        }
    return greys;
}

TEST(FaceWindow, APortraitsFaceIsPickedStyledSavedAndPlaced) {
    Rig rig;
    FaceWindow& w = *rig.window;
    EXPECT_EQ(w.windowTitle(), u("照片做脸"));
    ASSERT_TRUE(rig.openAndWait(portrait()));
    ASSERT_EQ(w.faces().size(), 1u);
    EXPECT_EQ(w.pickedFace(), 0);
    ASSERT_FALSE(rig.face().isNull());

    rig.click("按钮_墨线");
    bool coloured = false;
    const std::set<int> greys = greysInside(rig.face(), &coloured);
    EXPECT_FALSE(coloured);
    // Ink knows only black and white. A softened edge may therefore change alpha, but must not
    // bring in a grey in between.
    EXPECT_EQ(greys, (std::set<int>{0, 255}));

    // A new category, typed: made, and the face in it as 1.png; a second
    // save never replaces the first.
    auto* category = rig.child<SkinComboBox>("组合框_脸库");
    // The two names come from the rig's categories hook.
    EXPECT_EQ(category->count(), 2);
    category->setText(u("新脸"));
    rig.click("按钮_保存到脸库");
    // The same name again: the first save made the category and 1.png, so this one must report it
    // as not new and write 2.png.
    rig.click("按钮_保存到脸库");
    const auto folder = rig.dir / "cache/face/新脸";
    ASSERT_TRUE(std::filesystem::exists(folder / "1.png"));
    ASSERT_TRUE(std::filesystem::exists(folder / "2.png"));
    ASSERT_EQ(rig.saved.size(), 2u);
    EXPECT_EQ(rig.saved[0], std::make_pair(std::string("新脸"), true));
    EXPECT_EQ(rig.saved[1], std::make_pair(std::string("新脸"), false));
    QImage png(QString::fromStdString((folder / "1.png").string()));
    ASSERT_TRUE(png.hasAlphaChannel());
    // The corner lies outside the cut-out and the centre inside it, so the file must keep its
    // transparency.
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(png.pixel(png.width() / 2, png.height() / 2)), 255);

    // A name the galleries' check refuses: nothing is written.
    category->setText(u("a/b"));
    rig.click("按钮_保存到脸库");
    // Still the two saves from before: the refused name must not reach the hook, but must produce
    // a message.
    EXPECT_EQ(rig.saved.size(), 2u);
    EXPECT_FALSE(rig.messages.empty());

    rig.click("按钮_放到画板");
    ASSERT_EQ(rig.placed.size(), 1u);
    QImage placed;
    // Naming the format makes the load fail if the hook were handed anything but PNG data.
    ASSERT_TRUE(placed.loadFromData(rig.placed.front(), "PNG"));
    EXPECT_EQ(placed.size(), w.face().size());
}

TEST(FaceWindow, NoFaceFoundAsksForABoxDrawnByHand) {
    Rig rig;
    FaceWindow& w = *rig.window;
    // photoDone comes for a photo without faces as well, otherwise this wait would time out.
    ASSERT_TRUE(rig.openAndWait(blankPng()));
    EXPECT_TRUE(w.faces().empty());
    EXPECT_EQ(rig.child<SkinLabel>("标签_提示")->text(), u("没找到脸，请框出脸的位置"));
    EXPECT_TRUE(rig.face().isNull());
    EXPECT_FALSE(rig.child<SkinButton>("按钮_保存到脸库")->isEnabled());

    PhotoView* view = w.photoView();
    // The corners are chosen in photo pixels and mapped to the view. From x 100 to 220 the box is
    // 120 wide; the tolerance of 4 below covers rounding to whole view pixels.
    const QPoint from = view->toView(QPointF(100, 80)).toPoint();
    const QPoint to = view->toView(QPointF(220, 200)).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // Built by hand so that it carries the left button as held down, which is what makes the move
    // a drag. The changed button is NoButton, as a move presses nothing.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    ASSERT_EQ(w.faces().size(), 1u);
    EXPECT_NEAR(w.faces().front().width(), 120, 4);
    EXPECT_FALSE(rig.face().isNull());
    EXPECT_TRUE(rig.child<SkinButton>("按钮_保存到脸库")->isEnabled());
    // With the box drawn the window no longer says it found no face.
    EXPECT_FALSE(rig.child<SkinLabel>("标签_提示")->text().contains(u("没找到脸")));
}

TEST(FaceWindow, BrushStrokesUndoWithCtrlZ) {
    Rig rig;
    FaceWindow& w = *rig.window;
    ASSERT_TRUE(rig.openAndWait(portrait()));
    const QImage before = rig.face();
    const QPoint centre(before.width() / 2, before.height() / 2);
    // The centre must be opaque to begin with, or finding it transparent later would prove nothing
    // about the brush.
    ASSERT_EQ(qAlpha(before.pixel(centre)), 255);

    CutoutView* view = w.cutoutView();
    // Maps a face pixel to the view, which shows the face centred and scaled. With a view 400
    // wide, a face 200 wide and scale 1.5, x = 130 lands at 200 + (130 - 100) * 1.5 = 245.
    const auto inView = [&](QPointF inFace) {
        return QPointF(view->width() / 2.0 + (inFace.x() - before.width() / 2.0) * view->scale(),
                       view->height() / 2.0 + (inFace.y() - before.height() / 2.0) * view->scale())
            .toPoint();
    };
    // The drag runs from 30 pixels left of the centre to 30 right of it, so the stroke passes over
    // the pixel that is checked.
    QTest::mousePress(view, Qt::LeftButton, {}, inView(centre - QPoint(30, 0)));
    QMouseEvent move(QEvent::MouseMove, inView(centre + QPoint(30, 0)), view->mapToGlobal(inView(centre + QPoint(30, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, inView(centre + QPoint(30, 0)));
    // Press, move and release together make one stroke, so a single Ctrl+Z takes the whole drag
    // back.
    EXPECT_EQ(w.cut().strokes.size(), 1u);
    EXPECT_EQ(qAlpha(rig.face().pixel(centre)), 0);

    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(w.cut().strokes.empty());
    EXPECT_EQ(qAlpha(rig.face().pixel(centre)), 255);
}

// The result of an older photo that comes after a newer photo was asked
// for is dropped.
TEST(FaceWindow, ANewerPhotoWins) {
    Rig rig;
    FaceWindow& w = *rig.window;
    // Deliberately not waited for: the next photo is requested while this one may still be in
    // work.
    w.openPhoto(portrait());
    ASSERT_TRUE(rig.openAndWait(blankPng()));
    // The older result may arrive after the newer one. Only once it is counted as dropped does the
    // empty face list show that it changed nothing; the portrait would have left one face.
    ASSERT_TRUE(testutil::waitUntil([&] { return w.droppedResults() == 1; }, std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.faces().empty());
}

TEST(FaceWindow, BadPhotosAreRefusedAndTheShownOneStays) {
    Rig rig;
    FaceWindow& w = *rig.window;
    ASSERT_TRUE(rig.openAndWait(portrait()));
    // A refused photo must also end with photoDone, or this wait would fail.
    ASSERT_TRUE(rig.openAndWait(QByteArray("plain words")));
    EXPECT_EQ(rig.child<SkinLabel>("标签_提示")->text(), u("不是图片"));
    ASSERT_FALSE(rig.messages.empty());
    // The face is still the portrait's, as the words that were refused replace neither the photo
    // nor its preview.
    EXPECT_EQ(w.faces().size(), 1u);
    EXPECT_FALSE(rig.face().isNull());
}

TEST(FaceWindow, PhotosComeByPasteAndByDrop) {
    Rig rig;
    FaceWindow& w = *rig.window;
    bool done = false;
    QObject::connect(&w, &FaceWindow::photoDone, [&] { done = true; });

    QImage picture;
    ASSERT_TRUE(picture.loadFromData(portrait()));
    QGuiApplication::clipboard()->setImage(picture);
    // Qt matches shortcuts against the active window, so the window has to be active before Ctrl+V
    // is sent.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }, std::chrono::seconds(20)))
        << rig.child<SkinLabel>("标签_提示")->text().toStdString();
    EXPECT_EQ(w.faces().size(), 1u);

    // Reset, or the wait after the drop would end at once on the signal of the paste.
    done = false;
    const auto file = rig.dir.write("blank.png", blankPng());
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &enter);
    // In a real drag Qt delivers no drop to a widget that refused the enter event. Here both
    // events are sent by hand, so acceptance has to be checked explicitly.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }, std::chrono::seconds(20)));
    // The pasted portrait had one face, so an empty list shows that the dropped file took its
    // place.
    EXPECT_TRUE(w.faces().empty());
}

TEST(FaceWindow, RemembersItsLookInConfigIni) {
    Rig rig;
    // Chosen first because the levels slider works for this style only.
    rig.click("按钮_色阶");
    rig.child<SkinSlider>("滑块_色阶")->setValue(6);
    rig.child<SkinSlider>("滑块_亮度")->setValue(-20);
    rig.child<SkinSlider>("滑块_伽马")->setValue(25);  // 5 ^ 0.25, shown as 1.50
    rig.child<SkinSlider>("滑块_羽化")->setValue(40);
    // The values are read from the file right after this, so closing must have written them by
    // then.
    rig.window->close();
    const auto ini = rig.folder.configIni();
    EXPECT_EQ(ini::readKey(ini, "face window", "style"), "levels");
    EXPECT_EQ(ini::readKey(ini, "face window", "levels"), "6");
    // 5 ^ 0.25 is about 1.495; the file holds the value rounded to two decimals, the same gamma as
    // the label shows.
    EXPECT_EQ(ini::readKey(ini, "face window", "gamma"), "1.5");

    // A new window over the same folder: the settings checked below can reach it only through what
    // the first one stored.
    FaceWindow& again = rig.open();
    const FaceLook look = again.look();
    EXPECT_EQ(look.style, FaceStyle::Levels);
    EXPECT_EQ(look.levels, 6);
    EXPECT_EQ(look.brightness, -20);
    EXPECT_DOUBLE_EQ(look.gamma, 1.5);
    EXPECT_EQ(rig.child<SkinSlider>("滑块_羽化")->value(), 40);
    EXPECT_TRUE(rig.child<SkinButton>("按钮_色阶")->isChecked());
}

// Settings are written as they change, not only when the window closes:
// a crash of the program loses none of them.
TEST(FaceWindow, WritesItsSettingsWhenTheyChange) {
    Rig rig;
    const auto ini = rig.folder.configIni();
    rig.child<SkinSlider>("滑块_对比度")->setValue(30);
    rig.click("按钮_墨线");
    // Polled for up to three seconds, since a write may follow the change with a delay. Both keys
    // must be there at the same time.
    EXPECT_TRUE(testutil::waitUntil([&] {
        return ini::readKey(ini, "face window", "contrast") == "30" && ini::readKey(ini, "face window", "style") == "ink";
    }, std::chrono::milliseconds(3000)));
    // The window is still open, so the values can't have come from the write on closing.
    EXPECT_TRUE(rig.window->isVisible());
    // A further change after the first write shows that writing goes on and isn't done just once.
    rig.child<SkinSlider>("滑块_边距")->setValue(90);
    EXPECT_TRUE(testutil::waitUntil([&] { return ini::readKey(ini, "face window", "margin") == "90"; },
                                    std::chrono::milliseconds(3000)));
}

// A double-click on a slider brings it back to its start; gamma's start is
// exactly 1.00, and so is the middle of its slider.
TEST(FaceWindow, SlidersResetOnADoubleClick) {
    Rig rig;
    FaceWindow& w = *rig.window;
    // Each moved value differs from its start, so a double-click that did nothing would fail the
    // case.
    const struct {
        const char* slider;
        int moved;
        int start;
    } cases[] = {{"滑块_亮度", -20, 0}, {"滑块_对比度", 55, 0}, {"滑块_伽马", 37, 0}, {"滑块_色阶", 7, 4},
                 {"滑块_边距", 100, 40}, {"滑块_羽化", 60, 15}, {"滑块_旋转", -30, 0}, {"滑块_画笔", 50, 12}};
    rig.click("按钮_色阶");  // the levels slider works for that style only
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        auto* slider = rig.child<SkinSlider>(c.slider);
        slider->setValue(c.moved);
        // Fails if the slider didn't take the value, for instance because its range cut it off;
        // the reset would then be tested from another place.
        ASSERT_EQ(slider->value(), c.moved);
        QTest::mouseDClick(slider, Qt::LeftButton, {}, slider->rect().center());
        EXPECT_EQ(slider->value(), c.start);
    }
    EXPECT_EQ(w.look().gamma, 1.0);
    EXPECT_EQ(rig.child<SkinLabel>("数值_伽马")->text(), u("1.00"));
    auto* gamma = rig.child<SkinSlider>("滑块_伽马");
    // The slider was just reset, so its value is the start. Equality with the middle means the
    // range reaches equally far both ways.
    EXPECT_EQ((gamma->minimum() + gamma->maximum()) / 2, gamma->value());
    // Each step of the gamma slider is the gamma it shows.
    for (int v = gamma->minimum(); v <= gamma->maximum(); ++v) {
        gamma->setValue(v);
        EXPECT_EQ(QString::number(w.look().gamma, 'f', 2), rig.child<SkinLabel>("数值_伽马")->text()) << v;
    }
    // The loop above left the slider at its maximum, which this line relies on.
    EXPECT_DOUBLE_EQ(w.look().gamma, FaceLook::kMaxGamma);
    gamma->setValue(gamma->minimum());
    EXPECT_DOUBLE_EQ(w.look().gamma, FaceLook::kMinGamma);

    // The threshold's start is the automatic one.
    rig.click("按钮_墨线");
    auto* automatic = rig.child<SkinCheckBox>("选择框_自动阈值");
    automatic->setChecked(false);
    // Without the tick the look carries a threshold of its own; with the tick it carries none, as
    // checked after the double-click.
    ASSERT_TRUE(w.look().threshold);
    QTest::mouseDClick(rig.child<SkinSlider>("滑块_阈值"), Qt::LeftButton, {},
                       rig.child<SkinSlider>("滑块_阈值")->rect().center());
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_FALSE(w.look().threshold);
}

// The "自动" box's tick shows: checking it changes a good part of the
// box's pixels by far.
TEST(FaceWindow, TheAutomaticThresholdsTickIsPlain) {
    Rig rig;
    rig.click("按钮_墨线");
    auto* automatic = rig.child<SkinCheckBox>("选择框_自动阈值");
    const auto look = [&](bool checked) {
        automatic->setChecked(checked);
        // As the window shows it, over the panel's colour.
        return rig.window->grab(automatic->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The two calls run from left to right, so the box is left unticked; the click at the end of
    // the test depends on that.
    const QImage on = look(true), off = look(false);
    ASSERT_EQ(on.size(), off.size());
    // Counts pixels whose grey differs by 120 or more of 255 between the two pictures: from 230 to
    // 60 counts, from 230 to 150 doesn't.
    int changed = 0;
    for (int y = 0; y < on.height(); ++y)
        for (int x = 0; x < on.width(); ++x) changed += std::abs(qGray(on.pixel(x, y)) - qGray(off.pixel(x, y))) >= 120;
    EXPECT_GE(changed, 20);
    // A click anywhere on it, its text included, toggles it.
    QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(automatic->width() - 6, automatic->height() / 2));
    EXPECT_TRUE(automatic->isChecked());
}

}  // namespace
