// How long the canvas takes to draw itself and to follow a drag.
//
//   canvas_frame_us_<n>: one full 400 x 400 frame with n picture objects,
//     turned, zoomed and mirrored, as the frame before it (the renderer
//     then copies the canvas it kept);
//   canvas_selected_frame_us_100: the same with one object selected, its
//     handle dots and rotation handle shown: the pictures come flattened,
//     the marks and the captions are drawn over them each frame;
//   canvas_first_frame_us_100: the same frame right after every object
//     changed (every transformed picture made anew);
//   canvas_drag_step_us_100: one pointer move while dragging an object over
//     100 others, through the canvas's handlers (move, handle dots) and the
//     repaint of what changed;
//   canvas_drag_goal_ratio: CPU time of a drag step over 100 objects / 1000 us
//     (the goal is below 1): what the user waits for while a picture moves;
//     canvas_all_changed_goal_ratio beside it: the frame after every one of
//     the 100 changed, / 1000 us, which no single gesture causes.
// A frame is what the canvas paints: the composition through the renderer,
// with the box's editing marks among the pictures.
// Each figure is wall-clock time; the lines ending in _cpu give the CPU time
// of the same run, which is what the code costs when the machine is shared
// and busy (wall time then includes waiting for a core).
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasWindow.h"
#include "online/Endpoints.h"
#include "canvas/CartoonBox.h"
#include "composition/Renderer.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

QByteArray encode(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// A face: a round, shaded disc with eyes and a mouth on a transparent square.
QByteArray face(int size, QColor colour) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(size * 0.4, size * 0.35, size * 0.6);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 3));
    p.drawEllipse(QRectF(4, 4, size - 8, size - 8));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(size * 0.35, size * 0.4), size * 0.06, size * 0.08);
    p.drawEllipse(QPointF(size * 0.65, size * 0.4), size * 0.06, size * 0.08);
    QPainterPath mouth;
    mouth.moveTo(size * 0.3, size * 0.65);
    mouth.quadTo(size * 0.5, size * 0.85, size * 0.7, size * 0.65);
    p.setBrush(Qt::NoBrush);
    p.drawPath(mouth);
    return encode(img);
}

// A body: a tall rounded figure on a transparent 400 x 400 picture.
QByteArray body(QColor colour) {
    QImage img(400, 400, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(QPen(Qt::black, 4));
    p.drawRoundedRect(QRectF(110, 150, 180, 230), 40, 40);
    p.drawEllipse(QRectF(120, 20, 160, 150));
    return encode(img);
}

struct Scene {
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::unique_ptr<MainWindow> mw;
    CartoonBox* box = nullptr;
    std::vector<int> ids;
    RenderCache cache;  // as the box keeps its own

    explicit Scene(int n) {
        mw = std::make_unique<MainWindow>(state, endpoints);
        mw->show();
        QCoreApplication::processEvents();
        box = mw->controls().canvasWindow->box();
        const CartoonObject& tmpl = mw->controls().canvasWindow->pictureTemplate();
        const QByteArray pictures[] = {body(QColor(0xe0, 0xb0, 0x80)), face(240, QColor(0xff, 0xd0, 0x40)),
                                       face(240, QColor(0x80, 0xc0, 0xff)), body(QColor(0x90, 0xd0, 0x90))};
        for (int i = 0; i < n; ++i) {
            const int id = box->createObject(tmpl, (i * 53) % 300 - 40, (i * 97) % 300 - 40, true);
            box->setPicture(id, pictures[i % 4]);
            box->setZoom(id, 300 + (i * 131) % 600, 300 + (i * 131) % 600);
            box->setAngle(id, (i * 37) % 360);
            const Flip flips[] = {Flip::None, Flip::LeftRight, Flip::UpDown, Flip::Both};
            box->setFlip(id, flips[i % 4]);
            ids.push_back(id);
        }
    }

    void frame(QImage& target) {
        QPainter p(&target);
        const PictureMarks marks = box->shownMarks();
        paintComposition(p, box->composition(), target.rect(), &marks, &cache);
    }
};

void BM_Frame(benchmark::State& st) {
    Scene scene(static_cast<int>(st.range(0)));
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    scene.frame(target);  // caches warm
    for (auto _ : st) {
        scene.frame(target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_SelectedFrame(benchmark::State& st) {
    Scene scene(100);
    scene.mw->controls().canvasController->SelectObject(scene.ids[50]);
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    scene.frame(target);
    for (auto _ : st) {
        scene.frame(target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_SelectedFrame)->Unit(benchmark::kMicrosecond);

void BM_FirstFrame(benchmark::State& st) {
    Scene scene(100);
    QImage target(400, 400, QImage::Format_ARGB32_Premultiplied);
    int turn = 0;
    for (auto _ : st) {
        st.PauseTiming();
        ++turn;
        for (int id : scene.ids) scene.box->setAngle(id, scene.box->angle(id) + (turn % 2 ? 1 : -1));
        st.ResumeTiming();
        scene.frame(target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMicrosecond);

void BM_DragStep(benchmark::State& st) {
    Scene scene(100);
    CartoonBox* box = scene.box;
    const int id = scene.ids[50];
    box->moveObject(id, 100, 100);
    box->setLayer(id, 1);
    box->repaint();
    const QPoint grab = box->opaqueRect(id).center();
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), box->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    int step = 0;
    for (auto _ : st) {
        // Back and forth across the canvas, 3 pixels a step.
        const int k = step++ % 160;
        const QPoint at = grab + QPoint(k < 80 ? 3 * k : 3 * (160 - k), k < 80 ? 2 * k : 2 * (160 - k));
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        box->repaint();
    }
    send(QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

// Keeps each run's time in microseconds besides the usual console table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;
    std::map<std::string, double> cpuUs;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            us[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpuUs[r.benchmark_name()] = r.GetAdjustedCPUTime();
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
    const auto get = [](const std::map<std::string, double>& m, const char* name) {
        const auto it = m.find(name);
        return it == m.end() ? -1.0 : it->second;
    };
    const std::pair<const char*, const char*> figures[] = {
        {"canvas_frame_us_1", "BM_Frame/1"},           {"canvas_frame_us_10", "BM_Frame/10"},
        {"canvas_frame_us_100", "BM_Frame/100"},       {"canvas_selected_frame_us_100", "BM_SelectedFrame"},
        {"canvas_first_frame_us_100", "BM_FirstFrame"},
        {"canvas_drag_step_us_100", "BM_DragStep"}};
    for (const auto& [label, run] : figures) {
        std::printf("%s: %.1f\n", label, get(collect.us, run));
        std::printf("%s_cpu: %.1f\n", label, get(collect.cpuUs, run));
    }
    std::printf("canvas_drag_goal_ratio: %.3f (goal < 1)\n", get(collect.cpuUs, "BM_DragStep") / 1000.0);
    std::printf("canvas_all_changed_goal_ratio: %.3f\n", get(collect.cpuUs, "BM_FirstFrame") / 1000.0);
    benchmark::Shutdown();
    return 0;
}
