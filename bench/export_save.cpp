// The save's own work (what "保存并复制" runs: the canvas's renderer on the
// composition, then SavePicture) against libjpeg-turbo alone and against ImageMagick
// composing the same picture from the same files in one command.
//   save_ms        render + encode + write + clipboard, one body, two faces, two
//                  captions, into a gallery on tmpfs (/dev/shm): the save's own work
//                  (the clipboard decodes the saved file when a program asks for
//                  the picture, which no program does here). Each save follows an
//                  edit (a face moved, the lower caption retyped), as a user's does
//   save_disk_ms   the same into a gallery on the build's disk, including the
//                  wait for the flush (fsync) that keeps a crash from leaving a
//                  partial picture
//   jpeg_only_ms   libjpeg-turbo encoding the same 400 x 400 pixels (quality 75)
//   imagemagick_ms one run of ImageMagick's own convert binary composing and
//                  encoding the same picture
//   imagemagick_start_ms  the same binary making a 1 x 1 picture it throws away:
//                  its process start, which the in-process save never pays
//   imagemagick_work_ms   their difference, ImageMagick's own work, set against
//                  the save's in imagemagick_over_save
#include "app/AppState.h"
#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/JpegEncoder.h"
#include "export/SavePicture.h"
#include "platform/PictureDecoder.h"
#include "support/ImageMagick.h"
#include "support/MedianReporter.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct Scene {
    QTemporaryDir dir;
    fs::path body, face1, face2;
    Composition composition;
    AppState state;      // gallery on the disk
    AppState shmState;   // gallery on tmpfs
    QTemporaryDir shmDir{"/dev/shm/mugsmith-bench-XXXXXX"};

    QString path(const fs::path& p) const { return QString::fromStdString(p.string()); }

    static QImage drawn(int w, int h, QColor skin, QColor ink) {
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(skin);
        p.setPen(QPen(ink, 4));
        p.drawEllipse(QRectF(w * 0.1, h * 0.1, w * 0.8, h * 0.8));
        p.setBrush(ink);
        p.drawEllipse(QRectF(w * 0.3, h * 0.35, w * 0.1, h * 0.1));
        p.drawEllipse(QRectF(w * 0.6, h * 0.35, w * 0.1, h * 0.1));
        p.drawArc(QRectF(w * 0.3, h * 0.5, w * 0.4, h * 0.2), 200 * 16, 140 * 16);
        return img;
    }

    Scene() {
        const fs::path root = dir.path().toStdString();
        body = root / "body.png";
        face1 = root / "face1.png";
        face2 = root / "face2.png";
        drawn(220, 300, QColor(250, 220, 180), Qt::black).save(path(body));
        drawn(240, 240, QColor(255, 255, 240), QColor(40, 40, 40)).save(path(face1));
        drawn(240, 240, QColor(255, 240, 200), QColor(90, 20, 20)).save(path(face2));
        auto load = [](const fs::path& p) {
            QFile f(QString::fromStdString(p.string()));
            f.open(QIODevice::ReadOnly);
            return decodePicture(f.readAll());
        };
        // Picture-area coordinates lie 1 pixel up and left of the canvas's.
        composition.addPicture(load(body), {101, 61});
        composition.addPicture(load(face1), {21, 21}, 300, 300);
        composition.addPicture(load(face2), {251, 41}, 300, 300);
        QFont font("WenQuanYi Micro Hei");
        font.setPointSize(17);
        font.setBold(true);
        composition.setCaption(0, {QString::fromUtf8("本软件为免费软件，如果觉得喜欢"), font, Qt::black, QRect(56, 32, 304, 104)});
        composition.setCaption(1, {QString::fromUtf8("可以进入设置，捐赠我~(*^__^*)"), font, Qt::red, QRect(40, 300, 312, 90)});
        state.RunDirectory = root / "run";
        fs::create_directories(state.RunDirectory / "cache" / "My picture" / "bench");
        shmState.RunDirectory = shmDir.isValid() ? fs::path(shmDir.path().toStdString()) : state.RunDirectory;
        fs::create_directories(shmState.RunDirectory / "cache" / "My picture" / "bench");
    }

    // The same picture as one ImageMagick command.
    QStringList convertArgs(const QString& out) const {
        QStringList a{"-size", "400x400", "xc:white", path(body), "-geometry", "+100+60", "-composite"};
        a << "(" << path(face1) << "-resize" << "30%" << ")" << "-geometry" << "+20+20" << "-composite";
        a << "(" << path(face2) << "-resize" << "30%" << ")" << "-geometry" << "+250+40" << "-composite";
        // 17 points at 96 dots per inch.
        a << "-font" << kFontFile << "-pointsize" << "23" << "-weight" << "Bold";
        a << "-fill" << "black" << "-annotate" << "+56+55" << composition.caption(0).text;
        a << "-fill" << "red" << "-annotate" << "+40+323" << composition.caption(1).text;
        a << "-quality" << "75" << out;
        return a;
    }
};

Scene* scene = nullptr;

// An edit before each save: the second face one pixel further or back, and
// the lower caption one letter longer or shorter.
void edit(Composition& c, int turn) {
    const int face = c.pictures().rbegin()->first;
    const PlacedPicture* p = c.picture(face);
    c.movePicture(face, p->left() + (turn % 2 ? 1 : -1), p->top());
    Caption lower = c.caption(1);
    if (turn % 2) lower.text += u'!';
    else lower.text.chop(1);
    c.setCaption(1, lower);
}

void runSaves(benchmark::State& st, AppState& state) {
    SaveServices services;
    services.galleryName = [] { return QString("bench"); };
    services.exportPicture = [](const ExportRequest& request) { return exportComposition(scene->composition, request); };
    int turn = 0;
    for (auto _ : st) {
        st.PauseTiming();
        edit(scene->composition, ++turn);
        st.ResumeTiming();
        const SaveResult r = SavePicture(state, services);
        st.PauseTiming();
        if (!r.saved) st.SkipWithError("save failed");
        fs::remove(r.file);
        st.ResumeTiming();
    }
}

void SaveOwnWork(benchmark::State& st) { runSaves(st, scene->shmState); }
void SaveOnDisk(benchmark::State& st) { runSaves(st, scene->state); }

void JpegOnly(benchmark::State& st) {
    const QImage pixels = renderComposition(scene->composition);
    for (auto _ : st) benchmark::DoNotOptimize(jpeg::encode(pixels));
}

void runConvert(benchmark::State& st, const QStringList& args) {
    const QString tool = imageMagickConvert();
    if (tool.isEmpty()) {
        st.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    for (auto _ : st) {
        if (QProcess::execute(tool, args) != 0) st.SkipWithError("convert failed");
    }
}

void ImageMagick(benchmark::State& st) {
    runConvert(st, scene->convertArgs(QString::fromStdString((fs::path(scene->dir.path().toStdString()) / "im.jpg").string())));
}

void ImageMagickStart(benchmark::State& st) { runConvert(st, {"-size", "1x1", "xc:white", "null:"}); }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Scene s;
    scene = &s;
    benchmark::RegisterBenchmark("save", SaveOwnWork)->Repetitions(5)->MinTime(0.3)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("save_disk", SaveOnDisk)->Repetitions(5)->MinTime(0.3)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("jpeg_only", JpegOnly)->Repetitions(5)->MinTime(0.3)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("imagemagick", ImageMagick)->Repetitions(5)->Iterations(3)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("imagemagick_start", ImageMagickStart)->Repetitions(5)->Iterations(3)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.ms["save"], b = reporter.ms["jpeg_only"], c = reporter.ms["imagemagick"];
    const double d = reporter.ms["save_disk"];
    std::printf("save_ms: %.3f\n", a);
    std::printf("save_disk_ms: %.3f\n", d);
    std::printf("jpeg_only_ms: %.3f\n", b);
    const double start = reporter.ms["imagemagick_start"];
    std::printf("imagemagick_ms: %.3f\n", c);
    std::printf("imagemagick_start_ms: %.3f\n", start);
    std::printf("imagemagick_work_ms: %.3f\n", c - start);
    if (b > 0) std::printf("save_over_jpeg: %.2f (goal < 3)\n", a / b);
    if (b > 0) std::printf("save_disk_over_jpeg: %.2f\n", d / b);
    if (a > 0) std::printf("imagemagick_over_save: %.1f (goal >= 50)\n", (c - start) / a);
    scene = nullptr;
    return 0;
}
