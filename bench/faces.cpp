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
//   faces_recall                faces found of the annotated photos' 18 (IoU >= 0.5)
//   faces_extra_boxes           boxes found that match no annotated face
#include "faces/FaceCut.h"
#include "faces/FaceDetector.h"
#include "faces/FaceFinding.h"
#include "faces/FaceLook.h"
#include "support/MedianReporter.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QXmlStreamReader>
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
    for (auto _ : st) benchmark::DoNotOptimize(detectFaces(data->greyCopy));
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

double iou(const QRect& a, const QRect& b) {
    const QRect i = a.intersected(b);
    const double inter = i.isEmpty() ? 0.0 : double(i.width()) * i.height();
    return inter / (double(a.width()) * a.height() + double(b.width()) * b.height() - inter);
}

// Recall on training.xml's photos, each found box matching one true box at most.
void printRecall() {
    QXmlStreamReader xml(readFile(kPhotos / "training.xml"));
    std::vector<std::pair<QString, std::vector<QRect>>> photos;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement()) continue;
        const auto a = xml.attributes();
        if (xml.name() == u"image") photos.push_back({a.value("file").toString(), {}});
        else if (xml.name() == u"box")
            photos.back().second.emplace_back(a.value("left").toInt(), a.value("top").toInt(), a.value("width").toInt(),
                                              a.value("height").toInt());
    }
    int truth = 0, hits = 0, extras = 0;
    for (const auto& [file, faces] : photos) {
        const FoundFaces found = findFacesInPhoto(readFile(kPhotos / file.toStdString()));
        std::vector<bool> used(found.faces.size(), false);
        for (const QRect& t : faces) {
            int best = -1;
            double bestIou = 0.5;
            for (size_t k = 0; k < found.faces.size(); ++k) {
                if (used[k] || iou(t, found.faces[k]) < bestIou) continue;
                bestIou = iou(t, found.faces[k]);
                best = static_cast<int>(k);
            }
            if (best < 0) continue;
            used[static_cast<size_t>(best)] = true;
            ++hits;
        }
        truth += static_cast<int>(faces.size());
        extras += static_cast<int>(std::count(used.begin(), used.end(), false));
    }
    std::printf("faces_recall: %.3f (%d of %d)\n", truth ? double(hits) / truth : 0.0, hits, truth);
    std::printf("faces_extra_boxes: %d\n", extras);
}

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
    printRecall();
    return 0;
}
