// The window and the save paint one composition with one renderer: what the
// canvas shows (apart from its editing marks) is what a headless rendering
// of the same values gives, and what "保存并复制" writes.
#include "app/AppState.h"
#include "app/MainShortcuts.h"
#include "app/MainWindow.h"
#include "app/PictureDrops.h"
#include "canvas/CanvasCommands.h"
#include "canvas/CanvasState.h"
#include "composition/UndoHistory.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/HeadlessCanvas.h"
#include "online/Endpoints.h"
#include "platform/PictureDecoder.h"
#include "platform/Workers.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"
#include "support/TestUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QPainter>
#include <QRegion>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Left half red, right half blue on a transparent margin: shows turns,
// zooms and mirrors.
QImage halves(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(4, 4, w / 2 - 4, h - 8, Qt::red);
    p.fillRect(w / 2, 4, w / 2 - 4, h - 8, Qt::blue);
    return img;
}

struct Placed {
    QImage picture;
    QPoint topLeft;
    int zoomX, zoomY, angle;
    Flip flip;
};

struct WindowRendering : ::testing::Test {
    testutil::SandboxDir run;
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::unique_ptr<MainWindow> mw;
    CartoonBox* box = nullptr;
    std::vector<Placed> scene{
        {halves(120, 80), {30, 40}, 1000, 1000, 0, Flip::None},
        {halves(200, 200), {150, 120}, 650, 400, 30, Flip::LeftRight},
        {halves(90, 140), {-20, 250}, 1300, 800, 300, Flip::Both},
        {halves(60, 60), {300, 10}, 2000, 2000, 90, Flip::UpDown},
    };
    QFont font;

    void SetUp() override {
        initUiDispatcher();  // scenes open from a worker
        run.mkdir("config");
        run.mkdir("cache/My picture/默认图库");
        state.RunDirectory = run.path();
        mw = std::make_unique<MainWindow>(state, endpoints);
        mw->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mw.get()));
        box = mw->controls().canvasWindow->box();
        font = QFont("WenQuanYi Micro Hei");
        font.setPointSize(20);
        font.setBold(true);
    }

    // The scene laid out the way the user's actions do it: objects of the
    // picture template in the box, captions through their labels.
    void layOutInWindow() {
        CanvasWindow* canvas = mw->controls().canvasWindow;
        HandleOverlay* overlay = mw->controls().handleOverlay;
        for (const Placed& p : scene) {
            const int id = box->createObject(canvas->pictureTemplate(), p.topLeft.x(), p.topLeft.y(), true);
            box->setPicture(id, testutil::pngBytes(p.picture));
            box->setZoom(id, p.zoomX, p.zoomY);
            box->setAngle(id, p.angle);
            box->setFlip(id, p.flip);
        }
        Composition& model = overlay->composition();
        model.setCaptionText(0, QString::fromUtf8("上面一行字"));
        model.setCaptionText(1, QString::fromUtf8("下面的一行字，长得要折行才放得下"));
        for (int i : {0, 1}) {
            model.setCaptionFont(i, font);
            model.setCaptionColor(i, i == 0 ? Qt::black : QColor(200, 0, 90));
        }
        model.setCaptionBox(1, QRect(30, 290, 330, 100));
    }

    // Whether the scene asked for last was shown (true) or refused, once it
    // settled.
    static bool settled(QSignalSpy& spy) {
        testutil::waitUntil([&] { return !spy.isEmpty(); }, std::chrono::seconds(20));
        return !spy.isEmpty() && spy.takeFirst().at(0).toBool();
    }

    // The same values straight into a composition of its own, with no
    // window behind it.
    void layOutHeadless(Composition& c) const {
        for (const Placed& p : scene)
            c.addPicture(decodePicture(testutil::pngBytes(p.picture)), p.topLeft, p.zoomX, p.zoomY, p.angle, p.flip);
        QFont f = font;
        c.setCaption(0, {QString::fromUtf8("上面一行字"), f, Qt::black, QRect(56, 32, 304, 104)});
        c.setCaption(1, {QString::fromUtf8("下面的一行字，长得要折行才放得下"), f, QColor(200, 0, 90),
                         QRect(30, 290, 330, 100)});
    }
};

TEST_F(WindowRendering, WindowAndHeadlessRenderingsOfOneCompositionAreEqual) {
    layOutInWindow();
    Composition headless;
    layOutHeadless(headless);

    QTest::qWait(20);
    const QImage window = mw->controls().canvasWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage headlessImage = renderComposition(headless);
    std::string why;
    EXPECT_TRUE(testutil::fuzzyImageEqual(window, headlessImage, 2, &why)) << why;

    // Not equal by accident: both show the pictures and the captions.
    int red = 0, ink = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const QColor c = headlessImage.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 50 && c.blue() < 50;
            ink += c.red() > 150 && c.green() < 40 && c.blue() > 60 && c.blue() < 120;
        }
    EXPECT_GT(red, 2000);
    EXPECT_GT(ink, 50);  // the lower caption's colour
}

TEST_F(WindowRendering, SaveButtonWritesTheCompositionWithoutItsEditingMarks) {
    layOutInWindow();
    // A picture selected: the handle dots and the rotation handle show.
    CanvasController* canvas = mw->controls().canvasController;
    canvas->SelectObject(12);
    ASSERT_TRUE(box->isObjectVisible(1));
    const QRect dot1(box->objectLeft(1), box->objectTop(1), box->objectWidth(1), box->objectHeight(1));
    const QImage onScreen = mw->controls().canvasWindow->grab().toImage();
    const QColor dotColour = onScreen.pixelColor(dot1.center() + Composition::kPictureArea.topLeft());
    ASSERT_GT(dotColour.blue(), 200);
    ASSERT_LT(dotColour.red(), 60);

    // The screen differs from the picture only where the marks lie.
    const QImage plain = renderComposition(mw->composition());
    const QImage screen = onScreen.convertToFormat(QImage::Format_RGB32);
    QRegion marks;
    for (int id = 1; id <= 8; ++id)
        marks += QRect(box->objectLeft(id), box->objectTop(id), box->objectWidth(id), box->objectHeight(id))
                     .translated(Composition::kPictureArea.topLeft())
                     .adjusted(-1, -1, 1, 1);
    int differing = 0, outsideMarks = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            if (screen.pixel(x, y) == plain.pixel(x, y)) continue;
            ++differing;
            outsideMarks += !marks.contains(QPoint(x, y));
        }
    EXPECT_GT(differing, 50);
    EXPECT_EQ(outsideMarks, 0);

    mw->controls().captionBar->saveButton()->click();  // returns when the 500 ms message has closed
    const QByteArray saved = testutil::readFile(run / "cache/My picture/默认图库/1.jpg");
    ASSERT_FALSE(saved.isEmpty());
    // The same bytes as the save without any window: the renderer without
    // marks, then the same encoder.
    testutil::SandboxDir elsewhere;
    elsewhere.mkdir("cache/My picture");
    AppState headlessState;
    headlessState.RunDirectory = elsewhere.path();
    const SaveResult headless = saveComposition(headlessState, mw->composition(), "g");
    ASSERT_TRUE(headless.saved);
    EXPECT_TRUE(saved == headless.jpeg);
    EXPECT_TRUE(box->isObjectVisible(1));  // still shown on screen
}

TEST_F(WindowRendering, ComposerRendersASceneAsTheWindowShowsIt) {
    layOutInWindow();
    // The same scene as JSON, places on the canvas (the box lies 1 pixel in).
    QString faces;
    for (size_t i = 0; i < scene.size(); ++i) {
        const Placed& p = scene[i];
        const QString name = QString("p%1.png").arg(i);
        run.write(name.toStdString(), testutil::pngBytes(p.picture));
        faces += QString(R"(%1{"file": "%2", "x": %3, "y": %4, "zoomX": %5, "zoomY": %6, "angle": %7, "flipX": %8, "flipY": %9})")
                     .arg(i ? "," : "")
                     .arg(name)
                     .arg(p.topLeft.x() - 1)
                     .arg(p.topLeft.y() - 1)
                     .arg(p.zoomX / 1000.0)
                     .arg(p.zoomY / 1000.0)
                     .arg(p.angle)
                     .arg(mirrorsLeftRight(p.flip) ? "true" : "false")
                     .arg(mirrorsUpDown(p.flip) ? "true" : "false");
    }
    const QString json = QString::fromUtf8(R"({"faces": [%1],
        "top": {"text": "上面一行字", "font": "WenQuanYi Micro Hei", "size": 20, "bold": true, "box": [56, 32, 304, 104]},
        "bottom": {"text": "下面的一行字，长得要折行才放得下", "font": "WenQuanYi Micro Hei", "size": 20, "bold": true,
                   "color": "#c8005a", "box": [30, 290, 330, 100]}})").arg(faces);
    run.write("scene.json", json.toUtf8());
    QProcess composer;
    composer.start(QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose"),
                   {QString::fromStdString((run / "scene.json").string()), "-o", "scene.png", "--out-dir",
                    QString::fromStdString(run.path().string())});
    ASSERT_TRUE(composer.waitForFinished(30000));
    ASSERT_EQ(composer.exitCode(), 0) << composer.readAllStandardError().toStdString();
    const QImage composed = decodePicture(testutil::readFile(run / "scene.png"));

    QTest::qWait(20);
    const QImage window = mw->controls().canvasWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string why;
    EXPECT_TRUE(testutil::fuzzyImageEqual(window, composed.convertToFormat(QImage::Format_RGB32), 2, &why)) << why;

    // The scene opened on a canvas showing something else: the window shows
    // it as the composer draws it.
    mw->controls().canvasController->DeleteAllPictures();
    mw->composition().setCaptionText(0, QStringLiteral("别的"));
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString((run / "scene.json").string()))});
    QSignalSpy opened(mw->controls().canvasController, &CanvasController::sceneSettled);
    ASSERT_TRUE(mw->controls().pictureDrops->dropOnCanvas(&dropped));
    ASSERT_TRUE(settled(opened));
    QTest::qWait(20);
    const QImage shown = mw->controls().canvasWindow->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(testutil::fuzzyImageEqual(shown, composed.convertToFormat(QImage::Format_RGB32), 2, &why)) << why;
}


// "复制场景" hands over the picture the window saves: mugsmith-compose draws
// it from the copied scene (assets by their ids, other pictures by their
// bytes), and the scene pasted or dropped back opens as that picture, in
// one step of undo.
TEST_F(WindowRendering, CopiedSceneComposesAndOpensAsThePictureTheWindowSaves) {
    // Two pictures from the asset folders, one of them turned, among the
    // window's own.
    run.mkdir("cache/body/猫/no face");
    run.mkdir("cache/face/开心");
    const QByteArray body = testutil::pngBytes(halves(300, 260));
    const QByteArray face = testutil::pngBytes(halves(100, 100));
    run.write("cache/body/猫/no face/1.png", body);
    run.write("cache/face/开心/1.png", face);
    layOutInWindow();
    CanvasWindow* canvas = mw->controls().canvasWindow;
    int id = box->createObject(canvas->pictureTemplate(), 60, 200, true);
    box->setPicture(id, body);
    box->setLayer(id, -1);
    id = box->createObject(canvas->pictureTemplate(), 210, 30, true);
    box->setPicture(id, face);
    box->setZoom(id, 731, 577);
    box->setAngle(id, 37);

    AppState& s = state;
    s.CanvasMenu.choose(s.CanvasMenu.itemNumbered(QString::fromUtf8("复制场景")));
    const QByteArray copied = QGuiApplication::clipboard()->text().toUtf8();
    ASSERT_TRUE(copied.contains(R"("asset": "body/猫/no face/1.png")")) << copied.left(400).toStdString();
    ASSERT_TRUE(copied.contains(R"("asset": "face/开心/1.png")"));
    ASSERT_TRUE(copied.contains(R"("data": ")"));

    mw->controls().captionBar->saveButton()->click();
    const QImage saved = decodePicture(testutil::readFile(run / "cache/My picture/默认图库/1.jpg"));
    ASSERT_FALSE(saved.isNull());
    run.write("copied.json", copied);
    QProcess composer;
    composer.start(QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose"),
                   {QString::fromStdString((run / "copied.json").string()), "--assets",
                    QString::fromStdString((run / "cache").string()), "-o",
                    QString::fromStdString((run / "composed.jpg").string())});
    ASSERT_TRUE(composer.waitForFinished(30000));
    ASSERT_EQ(composer.exitCode(), 0) << composer.readAllStandardError().toStdString();
    const QImage composed = decodePicture(testutil::readFile(run / "composed.jpg"));
    ASSERT_EQ(composed.size(), saved.size());
    std::string why;
    EXPECT_TRUE(testutil::fuzzyImageEqual(composed.convertToFormat(QImage::Format_RGB32),
                                          saved.convertToFormat(QImage::Format_RGB32), 3, &why))
        << why;

    // Pasted back over another picture: the same picture, one step of undo.
    const QImage before = renderComposition(mw->composition());
    UndoHistory* history = mw->controls().undoHistory;
    mw->controls().canvasCommands->runCommand(CanvasCommands::Command::DeleteAll);
    mw->composition().setCaptionText(0, QStringLiteral("别的"));
    history->closeStep();
    const QImage other = renderComposition(mw->composition());
    const int steps = history->undoCount();
    // The scene as copied: the save put the picture on the clipboard since.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(copied));
    QSignalSpy opened(mw->controls().canvasController, &CanvasController::sceneSettled);
    mw->controls().shortcuts->pastePicture();
    ASSERT_TRUE(settled(opened));
    EXPECT_TRUE(testutil::fuzzyImageEqual(renderComposition(mw->composition()), before, 0, &why)) << why;
    EXPECT_EQ(history->undoCount(), steps + 1);
    ASSERT_TRUE(history->undo());
    EXPECT_EQ(renderComposition(mw->composition()), other);

    // Dropped as a file, its relative names taken from its folder; a scene
    // that cannot be opened changes nothing.
    const struct {
        const char* name;
        QByteArray json;
        bool opens;
    } drops[] = {
        {"copied", copied, true},
        {"file beside it", R"({"faces": [{"file": "p0.png", "x": 0, "y": 0}], "top": "拖进来的"})", true},
        {"unknown asset", R"({"faces": [{"asset": "face/开心/none.png"}]})", false},
        {"asset outside the folders", R"({"faces": [{"asset": "face/../../config/x.png"}]})", false},
        {"not a picture", R"({"faces": [{"file": "copied.json"}]})", false},
        {"malformed", R"({"faces": [)", false},
    };
    run.write("p0.png", testutil::pngBytes(scene[0].picture));
    for (const auto& d : drops) {
        SCOPED_TRACE(d.name);
        run.write("dropped.json", d.json);
        const QImage was = renderComposition(mw->composition());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString((run / "dropped.json").string()))});
        EXPECT_TRUE(mw->controls().pictureDrops->dropOnCanvas(&data));
        EXPECT_EQ(settled(opened), d.opens);
        if (!d.opens) {
            EXPECT_EQ(renderComposition(mw->composition()), was);
        }
    }
    EXPECT_EQ(mw->composition().caption(0).text, QStringLiteral("拖进来的"));
    EXPECT_EQ(mw->composition().pictureCount(), 1);
}

// A scene whose face is cut out of a photo opens while the window goes on:
// the cut runs on a worker, the event loop keeps turning, and the scene then
// opens whole, as one step of undo. A later scene supersedes it, and a
// window closed meanwhile gets nothing.
TEST_F(WindowRendering, AFaceCutFromAPhotoOpensWhileTheWindowGoesOn) {
    // A photo as a phone takes it: finding its face takes a while.
    const QImage photo = decodePicture(testutil::readFile(std::filesystem::path(MUGSMITH_SOURCE_DIR) /
                                                          "tests/faces/photos/grace_hopper_512x512.jpg"))
                             .scaled(3000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    photo.save(QString::fromStdString((run / "portrait.jpg").string()), "JPG", 90);
    run.write("photo.json", R"({"faces": [{"photo": "portrait.jpg", "x": 40, "y": 40},
        {"photo": "portrait.jpg", "x": 140, "y": 40}, {"photo": "portrait.jpg", "x": 240, "y": 40}], "top": "照片"})");
    run.write("p0.png", testutil::pngBytes(scene[0].picture));
    run.write("quick.json", R"({"faces": [{"file": "p0.png", "x": 0, "y": 0}], "top": "快的"})");
    const auto drop = [&](const char* name) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString((run / name).string()))});
        return mw->controls().pictureDrops->dropOnCanvas(&data);
    };
    UndoHistory* history = mw->controls().undoHistory;
    history->closeStep();
    const int steps = history->undoCount();
    QSignalSpy opened(mw->controls().canvasController, &CanvasController::sceneSettled);

    // The longest the event loop went without turning while the faces were cut.
    QElapsedTimer clock, sinceTick;
    qint64 longestPause = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
    });
    ticks.start(5);
    clock.start();
    sinceTick.start();
    ASSERT_TRUE(drop("photo.json"));
    EXPECT_EQ(mw->composition().pictureCount(), 0);  // not yet: the cut is elsewhere
    ASSERT_TRUE(settled(opened));
    const qint64 cutMs = clock.elapsed();
    ticks.stop();
    // On the UI thread the loop would stand still for the whole cut.
    EXPECT_LT(longestPause, cutMs / 2) << "the faces took " << cutMs << " ms";
    EXPECT_EQ(mw->composition().pictureCount(), 3);
    EXPECT_EQ(mw->composition().caption(0).text, QStringLiteral("照片"));
    EXPECT_EQ(history->undoCount(), steps + 1);

    // Asked for again, then a quick scene: the quick one stays.
    ASSERT_TRUE(drop("photo.json"));
    ASSERT_TRUE(drop("quick.json"));
    ASSERT_TRUE(settled(opened));
    QTest::qWait(static_cast<int>(cutMs + 300));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(mw->composition().caption(0).text, QStringLiteral("快的"));

    // The window closed while the faces are cut: nothing arrives for it.
    ASSERT_TRUE(drop("photo.json"));
    mw.reset();
    QTest::qWait(static_cast<int>(cutMs + 300));
}

}  // namespace
