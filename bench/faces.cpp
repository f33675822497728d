// Faces from photos.
//   faces_find_12mp_ms          finding the faces of a 4000 x 3000 JPEG from its
//                               bytes: its brightness decoded at 3/8 of its size
//                               by libjpeg (1.7 MP), then the detector
//   faces_detector_ms           the detector alone on that grey copy
//   faces_find_over_detector    their ratio; the goal is 1.5 at most
//   faces_preview_step_ms       one step of the face window's preview for a
//                               600 x 600 face: the mask with a new feather, then
//                               the ink style with its automatic threshold; the
//                               goal is below 8 (60 frames a second while a
//                               slider is dragged)
// Recall against the peer is bench_faces_recall's.
#include "faces/FaceCut.h"
#include "faces/FaceDetector.h"
#include "faces/FaceFinding.h"
#include "faces/FaceLook.h"
#include "support/MedianReporter.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
const fs::path kPhotos = fs::path(MUGSMITH_SOURCE_DIR) / "tests/faces/photos";

QByteArray readFile(const fs::path& p) {
    QFile f(QString::fromStdString(p.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Data {
    QByteArray jpeg12mp;
    QImage greyCopy;
    QImage region;
    QImage mask;
    QImage face;
    int feather = 15;
};
Data* data = nullptr;

void makeData() {
    data = new Data;
    // A group photo scaled up to 12 MP: faces of about 300 pixels.
    QImage group;
    group.loadFromData(readFile(kPhotos / "2008_001322.jpg"));
    const QImage big = group.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QBuffer buffer(&data->jpeg12mp);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "JPEG", 90);
    data->greyCopy = findingCopyOfPhoto(data->jpeg12mp).grey;
    // A 600 x 600 piece of the portrait, as the cut gives it.
    QImage portrait;
    portrait.loadFromData(readFile(kPhotos / "grace_hopper_512x512.jpg"));
    data->region = portrait.scaled(600, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void FindIn12MpJpeg(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(findFacesInPhoto(data->jpeg12mp));
}
BENCHMARK(FindIn12MpJpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void DetectorAlone(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(detectFaces(data->greyCopy, 0.1));
}
BENCHMARK(DetectorAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void PreviewStep(benchmark::State& st) {
    FaceLook ink;
    ink.style = FaceStyle::Ink;
    for (auto _ : st) {
        data->feather = data->feather == 15 ? 16 : 15;
        drawFaceMask(data->mask, QSize(600, 600), data->feather, {});
        paintFace(data->region, data->mask, ink, data->face);
        benchmark::DoNotOptimize(data->face.constBits());
    }
}
BENCHMARK(PreviewStep)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    // No window is shown: pictures are made in memory.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    makeData();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double find = reporter.ms["FindIn12MpJpeg"], detector = reporter.ms["DetectorAlone"];
    std::printf("faces_find_12mp_ms: %.1f\n", find);
    std::printf("faces_detector_ms: %.1f\n", detector);
    std::printf("faces_find_over_detector: %.2f\n", detector > 0 ? find / detector : 0.0);
    std::printf("faces_preview_step_ms: %.2f\n", reporter.ms["PreviewStep"]);
    return 0;
}
