#include "composition/Composition.h"
#include "composition/MovingFrames.h"
#include "composition/Renderer.h"
#include "composition/Timeline.h"
#include "composition/UndoHistory.h"

#include <QCoreApplication>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A moving picture of solid frames, one colour each.
std::shared_ptr<const MovingFrames> moving(const std::vector<int>& delays, int plays = 0,
                                           const std::vector<QColor>& colours = {}) {
    std::vector<QImage> frames;
    for (size_t k = 0; k < delays.size(); ++k) {
        QImage f(30, 20, QImage::Format_ARGB32_Premultiplied);
        f.fill(k < colours.size() ? colours[k] : QColor::fromHsv(static_cast<int>(k * 37 % 360), 255, 255));
        frames.push_back(f);
    }
    return std::make_shared<const MovingFrames>(std::move(frames), delays, plays);
}

struct TimelineCase {
    const char* name;
    std::vector<std::vector<int>> delays;  // one list per moving picture
    std::vector<std::int64_t> starts;
    std::int64_t loopMs;
};

TEST(Timeline, UnionOfFrameBoundariesOverTheCommonLoop) {
    const std::vector<TimelineCase> cases = {
        {"NothingMoves", {}, {0}, 0},
        {"OnePictureKeepsItsDelays", {{100, 200, 100}}, {0, 100, 300}, 400},
        {"ShorterLoopRepeatsWithinTheLonger", {{100, 100}, {150, 150}}, {0, 100, 150, 200, 300, 400, 450, 500}, 600},
        {"TwoLoopsMeetAtTheirCommonMultiple", {{100, 100, 100}, {200, 200}}, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}, 1200},
        {"BoundariesUnder20msApartMerge", {{100, 100}, {110, 90}}, {0, 110}, 200},
        {"ALastFrameUnder20msMergesIntoTheOneBefore", {{100, 70, 10}}, {0, 100}, 180},
        {"AStillAmongThemChangesNothing", {{100, 100}, {500}}, {0, 100}, 200},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<const MovingFrames>> held;
        std::vector<const MovingFrames*> pictures;
        for (const auto& d : c.delays) {
            held.push_back(moving(d));
            pictures.push_back(held.back().get());
        }
        const Timeline t = makeTimeline(pictures);
        EXPECT_EQ(t.starts, c.starts);
        EXPECT_EQ(t.loopMs, c.loopMs);
        EXPECT_FALSE(t.cut);
        for (int k = 0; k < t.frameCount() && t.moves(); ++k) EXPECT_GE(t.delayMs(k), Timeline::kMinFrameMs);
    }
}

TEST(Timeline, ALongCommonLoopIsCutAtTheFrameCap) {
    // 250 frames of 20 ms beside a 5 s blink: the loop is cut after 200
    // frames, at 4 s.
    const auto a = moving(std::vector<int>(250, 20));
    const auto b = moving({2500, 2500});
    const Timeline t = makeTimeline({a.get(), b.get()});
    EXPECT_TRUE(t.cut);
    EXPECT_EQ(t.frameCount(), Timeline::kMaxFrames);
    EXPECT_EQ(t.fullLoopMs, 5000);
    EXPECT_EQ(t.loopMs, 4000);
    EXPECT_EQ(t.starts.back(), 3980);
}

TEST(Timeline, PlaysAndTheEndOfTheLastRun) {
    const auto once = moving({100, 100}, 1);
    const auto thrice = moving({100, 100}, 3);
    const auto endless = moving({100, 100}, 0);
    EXPECT_EQ(makeTimeline({once.get(), thrice.get()}).plays, 3);
    EXPECT_EQ(makeTimeline({once.get(), endless.get()}).plays, 0);
    const Timeline t = makeTimeline({thrice.get()});
    EXPECT_EQ(t.loopTime(250), 50);
    EXPECT_EQ(t.loopTime(599), 199);
    EXPECT_EQ(t.loopTime(600), 100);  // played out: the last frame stays
    EXPECT_EQ(t.loopTime(100000), 100);
}

// The canvas and the save see a moving picture at one time: each frame
// shows its own pixels where the picture lies, zoomed and turned as placed.
TEST(MovingPicture, ShowTimeChangesFramesInPlaceAndReportsTheArea) {
    Composition c;
    const int id = c.addPicture(QImage(1, 1, QImage::Format_ARGB32_Premultiplied), {100, 100});
    c.setZoom(id, 2000, 2000);
    c.setPictureFrames(id, moving({100, 50}, 0, {Qt::red, Qt::blue}));
    ASSERT_TRUE(c.moves());
    EXPECT_EQ(c.picture(id)->rect(), QRect(100, 100, 60, 40));
    EXPECT_EQ(QColor(renderComposition(c).pixel(130, 120)), QColor(Qt::red));

    // A frame is no edit: views hear of it, undo does not.
    QSignalSpy spy(&c, &Composition::frameShown);
    QSignalSpy edits(&c, &Composition::pictureChanged);
    c.showTime(120);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(1).toRect(), QRect(100, 100, 60, 40));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(QColor(renderComposition(c).pixel(130, 120)), QColor(Qt::blue));
    c.showTime(140);  // the same frame: nothing to repaint
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(c.picture(id)->rect(), QRect(100, 100, 60, 40));

    // A still put in its place stops it moving; a hidden moving picture
    // does not make the composition move.
    const int other = c.addPicture(QImage(), {0, 0});
    c.setPictureFrames(other, moving({100, 100}));
    c.setVisible(other, false);
    c.setPictureSource(id, QImage(5, 5, QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(c.moves());
    EXPECT_FALSE(c.timeline().moves());
}

// Undo takes a moving picture as one picture: frames make no steps, and a
// picture brought back moves on at the present time.
TEST(MovingPicture, FramesMakeNoUndoStepsAndUndoBringsTheMovingPictureBack) {
    Composition c;
    const int id = c.addPicture(QImage(), {10, 10});
    c.setPictureFrames(id, moving({100, 100, 100}, 0, {Qt::red, Qt::green, Qt::blue}));
    UndoHistory history(c);
    for (std::int64_t t : {100, 200, 0, 100}) {
        c.showTime(t);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(history.undoCount(), 0);
    c.movePicture(id, 50, 60);
    QCoreApplication::processEvents();
    ASSERT_EQ(history.undoCount(), 1);
    c.showTime(200);
    ASSERT_TRUE(history.undo());
    const PlacedPicture* p = c.picture(id);
    ASSERT_TRUE(p && p->moves());
    EXPECT_EQ(p->rect().topLeft(), QPoint(10, 10));
    EXPECT_EQ(p->frameIndex(), 2);
    EXPECT_EQ(QColor(p->source().pixel(0, 0)), QColor(Qt::blue));
}

}  // namespace
