// The canvas kept on disk: written a moment after the changes stop, gone
// after a clean end, and offered back after a run that left it behind.
#include "app/AppState.h"
#include "app/CanvasRecovery.h"
#include "app/MainWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "composition/Renderer.h"
#include "online/Endpoints.h"
#include "platform/Workers.h"
#include "scene/SceneJson.h"
#include "support/TestUtils.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct Recovery : ::testing::Test {
    testutil::SandboxDir run;
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::filesystem::path kept;
    QStringList asked;

    void SetUp() override {
        initUiDispatcher();  // scenes open from a worker
        run.mkdir("config");
        run.mkdir("cache/My picture/默认图库");
        state.RunDirectory = run.path();
        kept = run / "config/canvas-scene.json";
    }

    std::unique_ptr<MainWindow> window() {
        auto mw = std::make_unique<MainWindow>(state, endpoints);
        mw->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mw.get()));
        return mw;
    }
    CanvasRecovery* recovery(MainWindow& mw, bool answer) {
        return new CanvasRecovery(mw.controls(), kept, [this, answer](const QString& q) {
            asked << q;
            return answer;
        }, &mw);
    }
};

TEST_F(Recovery, TheCanvasIsKeptAsItChangesAndOfferedBackAfterAnUncleanEnd) {
    std::unique_ptr<MainWindow> first = window();
    CanvasRecovery* keeping = recovery(*first, true);
    const QImage untouched = renderComposition(first->composition());
    CartoonBox* box = first->controls().canvasWindow->box();
    const int id = box->createObject(first->controls().canvasWindow->pictureTemplate(), 100, 80, true);
    box->setPicture(id, testutil::makePng(120, 90, Qt::red));
    box->setAngle(id, 20);
    // Each change puts the write off until the changes pause.
    for (int i = 0; i < 3; ++i) {
        first->composition().setCaptionText(1, QStringLiteral("下面 %1").arg(i));
        QTest::qWait(CanvasRecovery::kQuietMs / 3);
        EXPECT_FALSE(std::filesystem::exists(kept)) << i;
    }
    ASSERT_TRUE(testutil::waitUntil([&] { return std::filesystem::exists(kept); }, std::chrono::seconds(5)));
    const SceneResult<Scene> written = readScene(testutil::readFile(kept));
    ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
    EXPECT_EQ(written->faces.size(), 1u);
    EXPECT_EQ(written->bottom->text, QStringLiteral("下面 2"));
    const QImage made = renderComposition(first->composition());

    // A clean end leaves nothing; a crash would have left the file.
    const QByteArray leftBehind = testutil::readFile(kept);
    delete keeping;
    EXPECT_FALSE(std::filesystem::exists(kept));
    first.reset();

    // Declined: the canvas stays as it starts and the file goes.
    run.write("config/canvas-scene.json", leftBehind);
    std::unique_ptr<MainWindow> second = window();
    recovery(*second, false)->offer();
    EXPECT_EQ(asked, QStringList{QStringLiteral("恢复上次的画板？")});
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(renderComposition(second->composition()), untouched);
    second.reset();

    // Taken: the canvas as it was.
    run.write("config/canvas-scene.json", leftBehind);
    std::unique_ptr<MainWindow> third = window();
    QSignalSpy opened(third->controls().canvasController, &CanvasController::sceneSettled);
    recovery(*third, true)->offer();
    EXPECT_EQ(asked.size(), 2);
    ASSERT_TRUE(testutil::waitUntil([&] { return !opened.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    EXPECT_EQ(renderComposition(third->composition()), made);
    // It is kept on as the canvas's; after a clean end nothing is offered.
    EXPECT_TRUE(std::filesystem::exists(kept));
    third.reset();
    std::unique_ptr<MainWindow> fourth = window();
    recovery(*fourth, true)->offer();
    EXPECT_EQ(asked.size(), 2);
}

// A copy of the program on the run folder, in a process of its own
// (tests/probes/CanvasKeeperProbe.cpp), that puts a picture of `colour` on
// its canvas.
class Copy {
public:
    Copy(const std::filesystem::path& run, const char* colour) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(MUGSMITH_BINARY_DIR "/tests/canvas_keeper_probe"),
                       {QString::fromStdString(run.string()), QString::fromLatin1(colour)});
    }
    ~Copy() { kill(); }
    // Whether it said `line`, waiting for it up to a while.
    bool says(const char* line) {
        return testutil::waitUntil([&] { return said(line); }, std::chrono::seconds(20));
    }
    bool said(const char* line) {
        out_ += process_.readAllStandardOutput();
        return out_.split('\n').contains(QByteArray("probe: ") + line);
    }
    // The clean end.
    bool end() {
        process_.write("end\n");
        return says("ended") && process_.waitForFinished(10000);
    }
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QByteArray out_;
};

// Two copies on one program folder: the one that started first keeps its
// canvas; the other neither offers it, writes over it nor takes it away at
// its end. When the first dies, the next copy offers its canvas back.
TEST_F(Recovery, ASecondCopyLeavesTheFirstCopysCanvasAlone) {
    Copy first(run.path(), "#ff0000");
    ASSERT_TRUE(first.says("placed"));
    EXPECT_TRUE(first.said("keeping"));
    ASSERT_TRUE(testutil::waitUntil([&] { return std::filesystem::exists(kept); }, std::chrono::seconds(5)));
    const QByteArray firstCanvas = testutil::readFile(kept);
    ASSERT_TRUE(readScene(firstCanvas).ok());

    Copy second(run.path(), "#0000ff");
    ASSERT_TRUE(second.says("placed"));
    EXPECT_TRUE(second.said("not keeping"));
    EXPECT_FALSE(second.said("asked"));
    EXPECT_EQ(testutil::readFile(kept), firstCanvas);
    ASSERT_TRUE(second.end());
    EXPECT_EQ(testutil::readFile(kept), firstCanvas);

    first.kill();  // an end without closing: its canvas stays to be offered
    Copy third(run.path(), "#00ff00");
    ASSERT_TRUE(third.says("placed"));
    EXPECT_TRUE(third.said("keeping"));
    EXPECT_TRUE(third.said("asked"));
    ASSERT_TRUE(third.end());
    EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
