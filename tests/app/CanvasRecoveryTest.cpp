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

}  // namespace
