// What fitting faces to templates costs.
//
//   fitted_scene_ms, hand_scene_ms: one JPEG scene in-process, a starter
//     body and a face, the face fitted to the body's slot or placed by hand
//     at the very place fitting gives; over every pair of the starter pack's
//     empty-head stills and faces, in turn (median of 5 rounds)
//   fitted_scene_ratio: fitted / by hand (goal <= 1.1)
//   template_gif_ms, template_convert_ms: a 24-frame moving body (its head
//     nods and walks) with a photo's face, cut in ink, riding its head, and
//     a caption, as a GIF: mugsmith-compose --template --face-photo with the
//     face's box (convert finds no faces) against one ImageMagick `convert`
//     command composing the same frames from the face cut beforehand (one
//     process each, median of 5)
//   template_gif_ratio: compose / convert (goal <= 0.1)
//   template_gif_finding_the_face_ms: the same command finding the face in
//     the photo itself
#include "Composer.h"
#include "composition/DrawnBodies.h"
#include "composition/FaceFit.h"
#include "composition/FaceSlots.h"
#include "composition/PlacedPicture.h"
#include "export/GifEncoder.h"
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"
#include "support/Timing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int kFrames = 24;
constexpr int kDelayMs = 80;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The body as a click lays it: its top-left corner at the picture area's
// (20, 20), at 0.65.
PlacedPicture clickedBody(const QImage& picture) {
    PlacedPicture body;
    body.setSource(picture);
    body.setZoom(650, 650);
    body.moveTo(20, 20);
    return body;
}

// The face's fitted pose on the body, as a place of the canvas: the
// unturned top-left corner, the zoom and the angle.
struct HandPlace {
    int x, y;
    double zoom;
    int angle;
};
HandPlace handPlace(const QImage& face, const QImage& bodyPicture, const FaceSlot& slot) {
    const PlacedPicture body = clickedBody(bodyPicture);
    const FacePose pose = fitToSlot(face.size(), opaquePartOf(face), slot, body);
    const int zw = int(std::lround(face.width() * pose.zoom / 1000.0)), zh = int(std::lround(face.height() * pose.zoom / 1000.0));
    // Picture-area coordinates are the canvas's one pixel on.
    return {int(std::lround(pose.x - zw / 2.0)) - 1, int(std::lround(pose.y - zh / 2.0)) - 1, pose.zoom / 1000.0, pose.angle};
}

void scenesFittedAndByHand(double& fittedMs, double& handMs) {
    const fs::path cache = fs::path(MUGSMITH_SOURCE_DIR) / "starter" / "cache";
    std::vector<QString> bodies, faces;
    for (const auto& cat : fs::directory_iterator(cache / "body"))
        for (const auto& f : fs::directory_iterator(cat.path() / "no face"))
            if (f.path().extension() == ".png") bodies.push_back(QString::fromStdString(f.path().string()));
    for (const auto& cat : fs::directory_iterator(cache / "face"))
        for (const auto& f : fs::directory_iterator(cat.path()))
            if (f.path().extension() == ".png") faces.push_back(QString::fromStdString(f.path().string()));
    std::sort(bodies.begin(), bodies.end());
    std::sort(faces.begin(), faces.end());
    std::vector<QByteArray> fitted, byHand;
    for (size_t i = 0; i < bodies.size(); ++i) {
        for (size_t j = 0; j < faces.size(); j += 3) {
            const QString& body = bodies[i];
            const QString& face = faces[(j + i) % faces.size()];
            const QString top = QStringLiteral("第%1张").arg(i * 100 + j);
            fitted.push_back(QStringLiteral(R"({"body": {"file": "%1"}, "faces": [{"file": "%2"}], "top": "%3"})")
                                 .arg(body, face, top)
                                 .toUtf8());
            const QImage b = decodePicture(fileBytes(body)), f = decodePicture(fileBytes(face));
            const HandPlace h = handPlace(f, b, findFaceSlots(b).front());
            byHand.push_back(QStringLiteral(R"({"body": {"file": "%1"}, "faces": [{"file": "%2", "x": %3, "y": %4, )"
                                            R"("zoom": %5, "angle": %6}], "top": "%7"})")
                                 .arg(body, face)
                                 .arg(h.x)
                                 .arg(h.y)
                                 .arg(h.zoom, 0, 'g', 17)
                                 .arg(h.angle)
                                 .arg(top)
                                 .toUtf8());
        }
    }
    const FolderPictures pictures(fs::current_path());
    const Composer composer;
    const auto round = [&](const std::vector<QByteArray>& scenes) {
        QElapsedTimer t;
        t.start();
        for (const QByteArray& s : scenes)
            if (!composer.compose(s, pictures).ok()) std::fprintf(stderr, "a scene failed: %s\n", s.constData());
        return t.nsecsElapsed() / 1e6 / double(scenes.size());
    };
    round(fitted);
    round(byHand);
    std::vector<double> a, b;
    for (int r = 0; r < 5; ++r) {
        a.push_back(round(fitted));
        b.push_back(round(byHand));
    }
    fittedMs = median(a);
    handMs = median(b);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    double fittedMs = 0, handMs = 0;
    scenesFittedAndByHand(fittedMs, handMs);
    std::printf("fitted_scene_ms: %.2f\n", fittedMs);
    std::printf("hand_scene_ms: %.2f\n", handMs);
    std::printf("fitted_scene_ratio: %.3f (goal <= 1.1)\n", fittedMs / handMs);

    // A moving template in an asset folder of its own.
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/body/测试/no face");
    std::vector<QImage> frames;
    for (int k = 0; k < kFrames; ++k) {
        const double s = std::sin(2 * M_PI * k / kFrames);
        frames.push_back(drawn::draw({560, 600, {{260.0 + 40 * s, 130 + 14 * s * s, 156, 144, 10 * s}}}));
    }
    {
        gifout::Animation a;
        a.width = 560;
        a.height = 600;
        a.frame = [&frames](int k) { return frames[size_t(k)]; };
        a.delaysMs.assign(kFrames, kDelayMs);
        a.keepTransparency = true;
        QFile f(root + "/body/测试/no face/1.gif");
        if (!f.open(QIODevice::WriteOnly) || f.write(gifout::encode(a)) <= 0) return 1;
    }
    const QString photo = QStringLiteral(MUGSMITH_SOURCE_DIR "/tests/faces/photos/grace_hopper_512x512.jpg");
    const QString compose = QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose");
    const QString convert = QStringLiteral("/usr/bin/convert-im6.q16");
    const QString top = QString::fromUtf8("点头");
    // The face convert gets, cut the same way beforehand.
    if (timedRun(compose, {"--make-face", photo, "--style", "ink", "-o", root + "/face.png"}) < 0) return 1;
    const QImage face = decodePicture(fileBytes(root + "/face.png"));
    const gif::Decoded body = gif::decode(fileBytes(root + "/body/测试/no face/1.gif"));
    const std::vector<SlotTrack> tracks = findSlotTracks(body.frames);
    if (tracks.empty() || face.isNull()) return 1;
    QStringList im{"-delay", QString::number(kDelayMs / 10), "-loop", "0"};
    for (int k = 0; k < kFrames; ++k) {
        // The turned face's box on the canvas, where the composer lays it.
        const PlacedPicture laid = clickedBody(body.frames[size_t(k)]);
        const FacePose pose = fitToSlot(face.size(), opaquePartOf(face), tracks[0].at(k), laid);
        PlacedPicture turned;
        turned.setSource(face);
        showPose(turned, pose);
        im << "(" << "-size" << "400x400" << "xc:white" << "(" << root + QString("/body/测试/no face/1.gif[%1]").arg(k)
           << "-resize" << "65%" << ")" << "-geometry" << "+19+19" << "-composite" << "(" << root + "/face.png" << "-resize"
           << QString::number(pose.zoom / 10.0) + "%" << "-background" << "none" << "-rotate" << QString::number(pose.angle)
           << ")" << "-geometry" << QStringLiteral("+%1+%2").arg(turned.left() - 1).arg(turned.top() - 1) << "-composite"
           << "-font" << kFontFile << "-pointsize" << "23" << "-fill" << "black" << "-annotate" << "+56+55" << top << ")";
    }
    // Convert cannot find a face: both are given the face's box in the
    // photo (found once beforehand); ours still cuts and styles it.
    QProcess find;
    find.start(compose, {"--find-faces", photo});
    find.waitForFinished();
    const QJsonArray found = QJsonDocument::fromJson(find.readAllStandardOutput()).array();
    if (found.isEmpty()) return 1;
    const QJsonObject box = found[0].toObject();
    const QString faceBox = QStringLiteral("%1,%2,%3,%4")
                                .arg(box["x"].toInt())
                                .arg(box["y"].toInt())
                                .arg(box["width"].toInt())
                                .arg(box["height"].toInt());
    const QStringList finding{"--template", "body/测试/no face/1.gif", "--assets", root, "--face-photo", photo,
                              "--style", "ink", "--top", top, "-o", root + "/ours.gif"};
    const QStringList ours = finding + QStringList{"--face-box", faceBox};
    if (timedRun(compose, ours) < 0 || timedRun(convert, im + QStringList{root + "/im.gif"}) < 0) return 1;
    std::vector<double> composeMs, convertMs, findingMs;
    for (int i = 0; i < 5; ++i) {
        composeMs.push_back(timedRun(compose, ours));
        convertMs.push_back(timedRun(convert, im + QStringList{root + "/im.gif"}));
        findingMs.push_back(timedRun(compose, finding));
    }
    const double m = median(composeMs), c = median(convertMs);
    std::printf("template_gif_ms: %.1f\n", m);
    std::printf("template_gif_finding_the_face_ms: %.1f\n", median(findingMs));
    std::printf("template_convert_ms: %.1f\n", c);
    std::printf("template_gif_ratio: %.3f (goal <= 0.1)\n", m / c);
    return 0;
}
