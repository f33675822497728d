// Faces found against the strongest peer a bot developer would pick (the SSD
// MobileNet v1 detector of face-api on tfjs's WASM backend, from npm into
// bench/faces-peer), on the same files, both on one core. The cases are made
// from the annotated photos and the two portraits of tests/faces/photos:
//   plain    the photos as they are
//   small    scaled to 25 % (faces of 9-27 pixels)
//   turned   turned 40 degrees each way, on a widened grey ground
//   jpeg20   encoded again at JPEG quality 20
// The true boxes are moved the same way (a turned face keeps its box's size
// about its turned centre). A found box is a hit at IoU >= 0.5 with a true
// box, each matching one at most; the others are false boxes.
//   faces_recall_CASE        Mugsmith's share of the faces found (goal: the peer's)
//   faces_false_boxes_CASE   boxes that match no face (goal: no more than the peer's)
//   faces_ms_CASE            mean ms per photo (each the median of 3 runs), from the
//                            file's bytes (goal: the peer's)
//   faces_peer_*_CASE        the peer's figures (its ms on decoded pixels)
#include "faces/FaceFinding.h"
#include "faces/FacePhotos.h"
#include "support/Timing.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTransform>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 3;

struct CasePhoto {
    QString path;
    std::vector<QRect> truth;
};
double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

struct Case {
    const char* name;
    std::vector<CasePhoto> photos;
};
struct Figures {
    double recall = 0;
    int hits = 0, truth = 0, falseBoxes = 0;
    double ms = 0;
};

// The photos with their true faces: training.xml's, and the portraits' one
// face each, boxed brows to chin as training.xml boxes them.
std::vector<facephotos::Annotated> photosWithFaces() {
    std::vector<facephotos::Annotated> photos = facephotos::annotated();
    photos.push_back({"astronaut.png", {QRect(179, 80, 88, 88)}});
    photos.push_back({"grace_hopper_512x512.jpg", {QRect(178, 125, 185, 185)}});
    return photos;
}

QImage readImage(const std::string& name) {
    QImage image;
    image.loadFromData(facephotos::bytes(name));
    return image.convertToFormat(QImage::Format_RGB32);
}

QString saved(const QImage& image, const QString& path, const char* format, int quality = -1) {
    if (!image.save(path, format, quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    return path;
}

std::vector<Case> makeCases(const QString& dir) {
    std::vector<Case> cases{{"plain", {}}, {"small", {}}, {"turned", {}}, {"jpeg20", {}}};
    for (const auto& photo : photosWithFaces()) {
        const QString stem = dir + "/" + QFileInfo(QString::fromStdString(photo.file)).completeBaseName();
        cases[0].photos.push_back({QString::fromStdString((facephotos::folder() / photo.file).string()), photo.faces});
        const QImage image = readImage(photo.file);

        const QImage small = image.scaled(image.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        std::vector<QRect> smallTruth;
        for (const QRect& f : photo.faces)
            smallTruth.push_back(QRectF(f.x() / 4.0, f.y() / 4.0, f.width() / 4.0, f.height() / 4.0).toRect());
        cases[1].photos.push_back({saved(small, stem + "-small.png", "PNG"), smallTruth});

        for (double degrees : {40.0, -40.0}) {
            QTransform map;
            const QImage t = facephotos::turned(image, degrees, map);
            std::vector<QRect> truth;
            for (const QRect& f : photo.faces) truth.push_back(facephotos::turnedBox(f, map));
            cases[2].photos.push_back(
                {saved(t, stem + (degrees > 0 ? "-left.png" : "-right.png"), "PNG"), truth});
        }
        cases[3].photos.push_back({saved(image, stem + "-q20.jpg", "JPEG", 20), photo.faces});
    }
    return cases;
}

void count(Figures& f, const std::vector<QRect>& truth, const std::vector<QRect>& found) {
    const int hits = facephotos::matched(truth, found);
    f.hits += hits;
    f.truth += static_cast<int>(truth.size());
    f.falseBoxes += static_cast<int>(found.size()) - hits;
}

Figures mugsmithOn(const Case& c) {
    Figures f;
    std::vector<double> perPhoto;
    for (const CasePhoto& photo : c.photos) {
        QFile file(photo.path);
        if (!file.open(QIODevice::ReadOnly)) std::exit(1);
        const QByteArray bytes = file.readAll();
        std::vector<double> ms;
        FoundFaces found;
        for (int r = 0; r < kRuns; ++r) {
            QElapsedTimer t;
            t.start();
            found = findFacesInPhoto(bytes);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        perPhoto.push_back(median(ms));
        count(f, photo.truth, found.faces);
    }
    f.recall = f.truth ? double(f.hits) / f.truth : 0;
    f.ms = mean(perPhoto);
    return f;
}

// The peer's figures per case, or none when it is not installed or fails.
std::map<std::string, Figures> peerOn(const std::vector<Case>& cases, const QString& dir, int core) {
    std::map<std::string, Figures> out;
    const QString peer = QStringLiteral(MUGSMITH_SOURCE_DIR "/bench/faces-peer");
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty() || !QFileInfo::exists(peer + "/node_modules/@vladmandic/face-api/package.json")) {
        std::printf("faces peer: not installed (node and bench/faces-peer's npm packages, from scripts/bench's npm "
                    "ci); Mugsmith's figures alone\n");
        return out;
    }
    QString list;
    for (const Case& c : cases)
        for (const CasePhoto& p : c.photos) list += p.path + "\n";
    QFile listFile(dir + "/peer-list.txt");
    if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list.toUtf8()) < 0) return out;
    listFile.close();
    QProcess p;
    p.setWorkingDirectory(peer);
    p.start("taskset", {"-c", QString::number(core), node, peer + "/find_faces.mjs", listFile.fileName(),
                        QString::number(kRuns)});
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("faces peer: failed (%s); Mugsmith's figures alone\n", p.readAllStandardError().left(400).constData());
        return out;
    }
    std::map<QString, std::pair<double, std::vector<QRect>>> byFile;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty()) continue;
        std::vector<QRect> boxes;
        for (const QJsonValue& b : o["boxes"].toArray()) {
            const QJsonArray a = b.toArray();
            boxes.emplace_back(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        }
        byFile[o["file"].toString()] = {o["ms"].toDouble(), boxes};
    }
    for (const Case& c : cases) {
        Figures f;
        std::vector<double> perPhoto;
        for (const CasePhoto& photo : c.photos) {
            const auto it = byFile.find(photo.path);
            if (it == byFile.end()) {
                std::printf("faces peer: no answer for %s; Mugsmith's figures alone\n", qPrintable(photo.path));
                return {};
            }
            perPhoto.push_back(it->second.first);
            count(f, photo.truth, it->second.second);
        }
        f.recall = f.truth ? double(f.hits) / f.truth : 0;
        f.ms = mean(perPhoto);
        out[c.name] = f;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Both finders on one core each: this process on the core it runs on now,
    // the peer on the next one.
    const int core = std::max(0, sched_getcpu());
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
    const int peerCore = (core + 1) % std::max(1, QThread::idealThreadCount());

    QTemporaryDir dir;
    const std::vector<Case> cases = makeCases(dir.path());
    findFacesInPhoto(facephotos::bytes("astronaut.png"));  // the model read once, as a service does at start
    const std::map<std::string, Figures> peer = peerOn(cases, dir.path(), peerCore);
    for (const Case& c : cases) {
        const Figures m = mugsmithOn(c);
        const auto it = peer.find(c.name);
        if (it == peer.end()) {
            std::printf("faces_recall_%s: %.3f (%d of %d)\n", c.name, m.recall, m.hits, m.truth);
            std::printf("faces_false_boxes_%s: %d\n", c.name, m.falseBoxes);
            std::printf("faces_ms_%s: %.1f\n", c.name, m.ms);
            continue;
        }
        const Figures& p = it->second;
        std::printf("faces_recall_%s: %.3f (goal >= %.3f) %d of %d\n", c.name, m.recall, p.recall, m.hits, m.truth);
        std::printf("faces_false_boxes_%s: %d (goal <= %d)\n", c.name, m.falseBoxes, p.falseBoxes);
        std::printf("faces_ms_%s: %.1f (goal <= %.1f)\n", c.name, m.ms, p.ms);
        std::printf("faces_peer_recall_%s: %.3f (%d of %d)\n", c.name, p.recall, p.hits, p.truth);
        std::printf("faces_peer_false_boxes_%s: %d\n", c.name, p.falseBoxes);
        std::printf("faces_peer_ms_%s: %.1f\n", c.name, p.ms);
    }
    return 0;
}
