// Filling the face list against libpng alone, and memory over many fills.
//   fill_ms           LoadFaceList of a category of 500 PNG faces (240 x 240):
//                     listing, reading, decoding on worker threads, tiles
//   libpng_ms         the same 500 files read and decoded by libpng alone on
//                     one thread (simplified API into one reused buffer)
//   fill_over_libpng  the ratio of wall times; the goal is at most 0.6
//   fill_cpu_over_libpng_cpu  the ratio of CPU times summed over threads:
//                     the fill's workers use two cores where libpng uses
//                     one, so the wall ratio halves what the fill costs
//   peak_rss_mb_after_N  the process's peak resident memory after opening N
//                     categories of 100 faces in a row (N = 1, 10, 50)
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "assets/AssetBrowsers.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "support/MedianReporter.h"
#include "support/Timing.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <png.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kBigCategory = 500;
constexpr int kSmallCategories = 10;
constexpr int kSmallCategory = 100;

QImage face(int seed) {
    QImage img(240, 240, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(90, 90), 150);
    g.setColorAt(0, QColor::fromHsv(seed * 7 % 360, 40, 255));
    g.setColorAt(1, QColor::fromHsv(seed * 7 % 360, 120, 220));
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 6));
    p.drawEllipse(QRectF(10, 10, 220, 218));
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(82, 100 + seed % 9), 12, 14);
    p.drawEllipse(QPointF(158, 100 + seed % 7), 12, 14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 7, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(80, 130 + seed % 11, 80, 50), (190 + seed % 20) * 16, 160 * 16);
    return img;
}

struct Scene {
    QTemporaryDir dir;
    AppState state;
    QWidget window;
    MainWindowControls c;
    std::vector<std::string> bigFiles;

    Scene() {
        state.RunDirectory = fs::path(dir.path().toStdString());
        const fs::path faces = state.cacheDir() / "face";
        fs::create_directories(faces / "big");
        for (int i = 0; i < kBigCategory; ++i) {
            const fs::path f = faces / "big" / (std::to_string(i) + ".png");
            face(i).save(QString::fromStdString(f.string()), "PNG");
            bigFiles.push_back(f.string());
        }
        for (int k = 0; k < kSmallCategories; ++k) {
            fs::create_directories(faces / ("cat" + std::to_string(k)));
            for (int i = 0; i < kSmallCategory; ++i)
                face(k * 1000 + i).save(QString::fromStdString((faces / ("cat" + std::to_string(k)) / (std::to_string(i) + ".png")).string()), "PNG");
        }
        c.fontSourceLabel = new SkinLabel(&window);
        c.bodyCategoryList = new IconList(&window);
        c.bodyChoiceCombo = new SkinComboBox(&window);
        c.bodyList = new IconList(&window);
        c.faceList = new IconList(&window);
        c.faceCategoryList = new IconList(&window);
        c.faceList->setGeometry(791, 90, 200, 550);
        window.resize(1100, 667);
        InitialisePictureGroup(state);
        SetUpFaceList(state, c);
    }
};

Scene* scene = nullptr;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

std::vector<double> fillCpuMs;  // CPU of every thread of the process per fill

void Fill(benchmark::State& st) {
    for (auto _ : st) {
        const double cpu0 = processCpuMs();
        LoadFaceList(scene->state, scene->c, "big");
        fillCpuMs.push_back(processCpuMs() - cpu0);
        if (scene->c.faceList->count() != kBigCategory) st.SkipWithError("fill incomplete");
        st.PauseTiming();
        LoadFaceList(scene->state, scene->c, "none");  // frees the group between runs
        st.ResumeTiming();
    }
}

std::vector<double> libpngCpuMs;

void LibpngAlone(benchmark::State& st) {
    std::vector<unsigned char> buffer;
    for (auto _ : st) {
        const double cpu0 = processCpuMs();
        for (const auto& f : scene->bigFiles) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, f.c_str())) continue;
            image.format = PNG_FORMAT_BGRA;
            buffer.resize(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr);
            benchmark::DoNotOptimize(buffer.data());
        }
        libpngCpuMs.push_back(processCpuMs() - cpu0);
    }
}

double peakRssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Scene s;
    scene = &s;

    // Memory first, before the timed runs raise the peak.
    std::map<int, double> peak;
    for (int n = 1; n <= 50; ++n) {
        LoadFaceList(s.state, s.c, "cat" + std::to_string((n - 1) % kSmallCategories));
        if (n == 1 || n == 10 || n == 50) peak[n] = peakRssMb();
    }
    const int groupSlots = s.state.PictureGroup.count();

    benchmark::RegisterBenchmark("fill", Fill)->Repetitions(7)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libpng", LibpngAlone)->Repetitions(7)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double fill = reporter.ms["fill"], png = reporter.ms["libpng"];
    std::printf("fill_ms: %.1f\n", fill);
    std::printf("libpng_ms: %.1f\n", png);
    if (png > 0) std::printf("fill_over_libpng: %.2f (goal <= 0.6)\n", fill / png);
    // CPU time summed over threads: the work itself, whatever the cores.
    const double fillCpu = median(fillCpuMs), pngCpu = median(libpngCpuMs);
    std::printf("fill_cpu_ms: %.1f\n", fillCpu);
    std::printf("libpng_cpu_ms: %.1f\n", pngCpu);
    if (pngCpu > 0) std::printf("fill_cpu_over_libpng_cpu: %.2f\n", fillCpu / pngCpu);
    for (const auto& [n, mb] : peak) std::printf("peak_rss_mb_after_%d: %.1f\n", n, mb);
    if (peak[10] > 0) std::printf("peak_rss_growth_10_to_50: %.2f\n", peak[50] / peak[10]);
    std::printf("picture_group_slots_after_50: %d\n", groupSlots);
    scene = nullptr;
    return 0;
}
