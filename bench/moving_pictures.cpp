// Moving pictures on the canvas of the real main window.
//
//   moving_frame_us: one change of frame with three moving faces (20 frames
//     each, 240 x 240 at 300 per-mille) over a body: the composition shows
//     the next time of its timeline and the canvas repaints what changed;
//     _cpu the CPU time of it;
//   moving_frame_goal_ratio: moving_frame_us_cpu / 1000 (goal below 1);
//   moving_play_frames_per_s: frames the canvas's one timer showed per
//     second while the three faces played for 3 s;
//   moving_play_cpu_share: the process's CPU time over those 3 s / 3 s, as
//     a share of one core;
//   moving_300_frames_mb: a 300-frame 400 x 400 GIF's decoded frames;
//   moving_300_held_mb: what the process holds more once that GIF is placed
//     on the canvas, played and placed a second time (goal: no more than
//     the frames once);
//   moving_300_decode_ms: decoding it;
//   moving_save_800_ms: "保存并复制" of the three faces at a typed 800 x 800,
//     from the click until the GIF is written (on a worker);
//   moving_save_window_wait_ms: the longest the window's thread went
//     without running a 5 ms timer meanwhile (goal <= 50: the canvas plays
//     on while the GIF is made).
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "canvas/CartoonBox.h"
#include "captions/CaptionBar.h"
#include "canvas/FramePlayer.h"
#include "composition/Composition.h"
#include "export/GifEncoder.h"
#include "online/Endpoints.h"
#include "platform/GifDecoder.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

// A face whose eyes and mouth move through `frames` frames.
QByteArray movingFace(int side, int frames, int delayMs, QColor colour) {
    std::vector<QImage> pictures;
    for (int k = 0; k < frames; ++k) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient g(side * 0.4, side * 0.35, side * 0.6);
        g.setColorAt(0, colour.lighter(150));
        g.setColorAt(1, colour);
        p.setBrush(g);
        p.setPen(QPen(Qt::black, 3));
        const double shake = (k % 4 - 1.5) * side / 60.0;
        p.drawEllipse(QRectF(8 + shake, 8, side - 16, side - 16));
        p.setBrush(Qt::black);
        const double open = 0.02 + 0.06 * (k % 5) / 4.0;
        p.drawEllipse(QPointF(side * 0.35 + shake, side * 0.4), side * 0.06, side * open);
        p.drawEllipse(QPointF(side * 0.65 + shake, side * 0.4), side * 0.06, side * open);
        p.drawEllipse(QPointF(side * 0.5 + shake, side * 0.7), side * 0.15, side * open * 1.5);
        p.end();
        pictures.push_back(img);
    }
    gifout::Animation a;
    a.width = a.height = side;
    a.frame = [&pictures](int k) { return pictures[static_cast<size_t>(k)]; };
    a.delaysMs.assign(static_cast<size_t>(frames), delayMs);
    a.keepTransparency = true;
    return gifout::encode(a);
}

QByteArray still(QColor colour) {
    return movingFace(400, 1, 100, colour);
}

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Scene {
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::unique_ptr<MainWindow> mw;
    CartoonBox* box = nullptr;

    explicit Scene(const QString& runDirectory = {}) {
        if (!runDirectory.isEmpty()) state.RunDirectory = runDirectory.toStdString();
        mw = std::make_unique<MainWindow>(state, endpoints);
        mw->show();
        QCoreApplication::processEvents();
        box = mw->controls().canvasWindow->box();
    }
    int place(const QByteArray& picture, int x, int y, int zoom) {
        const int id = box->createObject(mw->controls().canvasWindow->pictureTemplate(), x, y, true);
        box->setPicture(id, picture);
        box->setZoom(id, zoom, zoom);
        return id;
    }
    void threeFaces() {
        place(still(QColor(0xe0, 0xb0, 0x80)), 0, 0, 1000);
        place(movingFace(240, 20, 40, QColor(0xff, 0xd0, 0x40)), 30, 40, 300);
        place(movingFace(240, 20, 60, QColor(0x80, 0xc0, 0xff)), 160, 60, 300);
        place(movingFace(240, 20, 80, QColor(0xff, 0x90, 0x90)), 280, 30, 300);
    }
};

void BM_MovingFrame(benchmark::State& st) {
    Scene scene;
    scene.threeFaces();
    Composition& c = scene.box->composition();
    const Timeline t = c.timeline();
    scene.box->repaint();
    int k = 0;
    for (auto _ : st) {
        k = (k + 1) % t.frameCount();
        c.showTime(t.starts[static_cast<size_t>(k)]);
        scene.box->repaint();
    }
}
BENCHMARK(BM_MovingFrame)->Unit(benchmark::kMicrosecond);

class Collect : public benchmark::ConsoleReporter {
public:
    double us = -1, cpuUs = -1;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            us = r.GetAdjustedRealTime();
            cpuUs = r.GetAdjustedCPUTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collect collect;
    benchmark::RunSpecifiedBenchmarks(&collect);
    std::printf("moving_frame_us: %.1f\n", collect.us);
    std::printf("moving_frame_us_cpu: %.1f\n", collect.cpuUs);
    std::printf("moving_frame_goal_ratio: %.3f\n", collect.cpuUs / 1000.0);

    {
        Scene scene;
        scene.threeFaces();
        QCoreApplication::processEvents();
        const long long shownBefore = scene.box->player().framesShown();
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // The event loop sleeps between the player's frames, as the program's does.
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double seconds = wall.nsecsElapsed() / 1e9;
        std::printf("moving_play_frames_per_s: %.1f\n", (scene.box->player().framesShown() - shownBefore) / seconds);
        std::printf("moving_play_cpu_share: %.3f\n", (cpuSeconds() - cpu0) / seconds);
    }

    {
        const QByteArray big = movingFace(400, 300, 40, QColor(0x90, 0xd0, 0x90));
        QElapsedTimer t;
        t.start();
        const gif::Decoded d = gif::decode(big);
        const double decodeMs = t.nsecsElapsed() / 1e6;
        double framesMb = 0;
        for (const QImage& f : d.frames) framesMb += f.sizeInBytes() / (1024.0 * 1024.0);
        Scene scene;
        QCoreApplication::processEvents();
        const double before = residentMb();
        scene.place(big, 0, 0, 1000);
        QElapsedTimer play;
        play.start();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        scene.place(big, 50, 50, 500);  // the same picture again shares its frames
        QCoreApplication::processEvents();
        std::printf("moving_300_frames_mb: %.1f\n", framesMb);
        std::printf("moving_300_held_mb: %.1f\n", residentMb() - before);
        std::printf("moving_300_decode_ms: %.1f\n", decodeMs);
    }

    {
        QTemporaryDir run;
        const QString gallery = run.filePath(QString::fromUtf8("cache/My picture/默认图库"));
        QDir().mkpath(gallery);
        Scene scene(run.path());
        scene.threeFaces();
        CaptionBar* bar = scene.mw->controls().captionBar;
        bar->widthEdit()->setText("800");
        bar->heightEdit()->setText("800");
        QCoreApplication::processEvents();
        qint64 longestWaitMs = 0;
        QElapsedTimer sinceTick, took;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longestWaitMs = std::max(longestWaitMs, sinceTick.restart()); });
        const auto written = [&] { return !QDir(gallery).entryList({"*.gif"}, QDir::Files).isEmpty(); };
        took.start();
        sinceTick.start();
        tick.start(5);
        bar->saveButton()->click();
        while (!written() && took.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double saveMs = took.nsecsElapsed() / 1e6;
        tick.stop();
        std::printf("moving_save_800_ms: %.1f\n", written() ? saveMs : -1.0);
        std::printf("moving_save_window_wait_ms: %lld (goal <= 50)\n", static_cast<long long>(longestWaitMs));
    }
    benchmark::Shutdown();
    return 0;
}
