// How long a big photo takes from its file to the canvas, as a drop or a
// paste places it: read, decode (scaled while decoding), scale to what the
// canvas keeps, place and paint the first frame.
//
//   own_photo_place_ms: a 6000 x 4000 JPEG file (the goal is below 150);
//   own_photo_full_decode_ms: the same file decoded whole, for comparison.
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "canvas/CanvasController.h"
#include "canvas/CartoonBox.h"
#include "canvas/OwnPictures.h"
#include "composition/Renderer.h"
#include "online/Endpoints.h"
#include "platform/PictureDecoder.h"
#include "support/MedianReporter.h"

#include <QApplication>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct Scene {
    QTemporaryDir dir;
    QString photo;
    AppState state;
    Endpoints endpoints = Endpoints::defaults();
    std::unique_ptr<MainWindow> window;

    Scene() {
        // A photo-like picture: smooth gradients with detail, so the JPEG is
        // of a realistic size.
        QImage img(6000, 4000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 6000, 4000);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(img.rect(), g);
        for (int i = 0; i < 400; ++i) p.fillRect((i * 997) % 6000, (i * 613) % 4000, 80, 60, QColor::fromHsv(i % 360, 200, 220));
        p.end();
        photo = dir.filePath("photo.jpg");
        img.save(photo, "JPEG", 90);
        state.RunDirectory = dir.path().toStdString();
        window = std::make_unique<MainWindow>(state, endpoints);
    }
};
Scene* scene = nullptr;

void PlacePhoto(benchmark::State& st) {
    CanvasController* canvas = scene->window->controls().canvasController;
    for (auto _ : st) {
        const int id = canvas->PlaceOwnPicture(ownpictures::pictureFromFile(scene->photo).image);
        benchmark::DoNotOptimize(renderComposition(canvas->box()->composition()));
        st.PauseTiming();
        canvas->box()->destroyObject(id);
        st.ResumeTiming();
    }
}

void FullDecode(benchmark::State& st) {
    QFile f(scene->photo);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    for (auto _ : st) benchmark::DoNotOptimize(decodePicture(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Scene s;
    scene = &s;
    benchmark::RegisterBenchmark("place", PlacePhoto)->Repetitions(5)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("full_decode", FullDecode)->Repetitions(5)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("own_photo_place_ms: %.1f (goal < 150)\n", reporter.ms["place"]);
    std::printf("own_photo_full_decode_ms: %.1f\n", reporter.ms["full_decode"]);
    scene = nullptr;
    return 0;
}
