// How long finding the face places of a body takes, once per decoded body:
//
//   face_slots_still_ms: a 600 x 600 still, over twelve bodies that differ
//     in their heads' sizes, places, turns and kinds (empty, near-white,
//     drawn in one flat colour, with a face of its own) (goal < 5);
//   face_slots_moving_ms: a 600 x 600 body of 24 frames whose head walks,
//     nods and turns (goal < 60).
#include "composition/DrawnBodies.h"
#include "composition/FaceSlots.h"
#include "support/MedianReporter.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::vector<QImage> stills() {
    std::vector<QImage> bodies;
    for (int k = 0; k < 12; ++k) {
        const double w = 90 + 15 * k;
        drawn::Head h{200.0 + 17 * k, 130.0 + 6 * k, w, w * (0.85 + 0.02 * k), k % 3 == 1 ? 20.0 - 3 * k : 0};
        h.kind = k % 4 == 2 ? drawn::Head::Flat : k % 4 == 3 ? drawn::Head::WithFace : drawn::Head::Empty;
        bodies.push_back(drawn::draw({600, 600, {h}, k == 5, k % 2 ? QColor(0xfd, 0xfd, 0xfb) : QColor(Qt::transparent)}));
    }
    return bodies;
}

std::vector<QImage> moving() {
    std::vector<QImage> frames;
    for (int f = 0; f < 24; ++f)
        frames.push_back(drawn::draw(
            {600, 600, {{180.0 + f * 10, 170 + 12 * std::sin(f * 0.8), 160, 148, 14 * std::sin(f * 0.5)}}}));
    return frames;
}

void Still(benchmark::State& st) {
    const std::vector<QImage> bodies = stills();
    size_t k = 0, found = 0;
    for (auto _ : st) found += findFaceSlots(bodies[k++ % bodies.size()]).size();
    benchmark::DoNotOptimize(found);
}

void Moving(benchmark::State& st) {
    const std::vector<QImage> frames = moving();
    for (auto _ : st) benchmark::DoNotOptimize(findSlotTracks(frames));
}

}  // namespace

int main(int argc, char** argv) {
    // Finding needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("still", Still)->Repetitions(5)->Iterations(48)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("moving", Moving)->Repetitions(5)->Iterations(4)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("face_slots_still_ms: %.2f (goal < 5)\n", reporter.ms["still"]);
    std::printf("face_slots_moving_ms: %.1f (goal < 60)\n", reporter.ms["moving"]);
    return 0;
}
