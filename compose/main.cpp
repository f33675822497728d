// mugsmith-compose: makes reaction pictures without a display, for chat
// bots. See README for the scene format.
#include "Composer.h"
#include "OutputPath.h"
#include "SceneDescription.h"

#include "export/SafeWrite.h"
#include "platform/ColourEmoji.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kBadInput = 2;
constexpr int kFailed = 1;

const char* const kUsage =
    "usage: mugsmith-compose SCENE.json|- [-o FILE] [--out-dir DIR]\n"
    "       mugsmith-compose --body FILE [--face FILE]... [--top TEXT] [--bottom TEXT] -o FILE [--out-dir DIR]\n"
    "       mugsmith-compose --batch [--out-dir DIR]   (one scene per line on standard input)\n";

struct Options {
    QString sceneFile;  // "-" for standard input
    QString output;
    fs::path outDir = ".";
    bool batch = false;
    SceneDescription flags;  // the simple case
    bool anyFlagScene = false;
};

int usageError(const QString& why) {
    std::fprintf(stderr, "mugsmith-compose: %s\n%s", why.toLocal8Bit().constData(), kUsage);
    return kBadInput;
}

// Each face of the simple case in turn along the top, a third of its size.
ScenePicture flagFace(const QString& file, int index) {
    ScenePicture p;
    p.file = file;
    p.zoomX = p.zoomY = 0.3;
    p.topLeft = QPoint(20 + (index % 3) * 125, 20 + (index / 3) * 90);
    return p;
}

// Writes one scene; true when written. `error` says why not.
bool composeAndWrite(SceneDescription scene, const fs::path& inputDir, const fs::path& outDir, QString& error,
                     bool& badInput) {
    badInput = true;
    const fs::path target = resolveOutputPath(outDir, scene.output, error);
    if (target.empty()) return false;
    const QByteArray bytes = composeScene(scene, inputDir, outputFormatOf(scene), error);
    if (bytes.isEmpty()) return false;
    badInput = false;
    std::string why;
    if (!safewrite::replaceFile(target, bytes, &why)) {
        error = QStringLiteral("cannot write \"%1\": %2").arg(scene.output, QString::fromStdString(why));
        return false;
    }
    return true;
}

int runBatch(const Options& o) {
    // One answer line per scene line, flushed at once: a bot waits for it.
    int failures = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        SceneDescription scene;
        QString error;
        bool badInput = true;
        bool ok = parseScene(QByteArray::fromStdString(line), scene, error);
        if (ok && scene.output.isEmpty()) {
            ok = false;
            error = QStringLiteral("scene.output is missing (each batch scene names its file)");
        }
        if (ok) ok = composeAndWrite(scene, fs::current_path(), o.outDir, error, badInput);
        if (ok) {
            std::printf("done %s\n", scene.output.toUtf8().constData());
        } else {
            ++failures;
            std::printf("error %s\n", error.toUtf8().constData());
        }
        std::fflush(stdout);
    }
    return failures ? kBadInput : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // No display is used: text and pictures are painted into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Captions draw emoji as the window does.
    preferColourEmoji();

    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        QString v;
        if (a == "--batch") {
            o.batch = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(o.output)) return usageError(a + " needs a file");
        } else if (a == "--out-dir") {
            if (!value(v)) return usageError("--out-dir needs a folder");
            o.outDir = fs::path(v.toStdString());
        } else if (a == "--body") {
            if (!value(v)) return usageError("--body needs a file");
            ScenePicture body;
            body.file = v;
            o.flags.body = body;
            o.anyFlagScene = true;
        } else if (a == "--face") {
            if (!value(v)) return usageError("--face needs a file");
            o.flags.faces.push_back(flagFace(v, static_cast<int>(o.flags.faces.size())));
            o.anyFlagScene = true;
        } else if (a == "--top" || a == "--bottom") {
            if (!value(v)) return usageError(a + " needs a text");
            SceneCaption c = a == "--top" ? defaultTopCaption() : defaultBottomCaption();
            c.text = v;
            (a == "--top" ? o.flags.top : o.flags.bottom) = c;
            o.anyFlagScene = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if ((a == "-" || !a.startsWith('-')) && o.sceneFile.isEmpty()) {
            o.sceneFile = a;
        } else {
            return usageError(QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }

    if (o.batch) {
        if (!o.sceneFile.isEmpty() || o.anyFlagScene || !o.output.isEmpty())
            return usageError("--batch takes its scenes from standard input only");
        return runBatch(o);
    }
    if (!o.sceneFile.isEmpty() && o.anyFlagScene) return usageError("give a scene file or picture flags, not both");
    if (o.sceneFile.isEmpty() && !o.anyFlagScene) return usageError("nothing to compose");

    SceneDescription scene = o.flags;
    fs::path inputDir = fs::current_path();
    if (!o.sceneFile.isEmpty()) {
        QByteArray json;
        if (o.sceneFile == "-") {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly)) return usageError("standard input cannot be read");
            json = in.readAll();
        } else {
            QFile in(o.sceneFile);
            if (!in.open(QIODevice::ReadOnly))
                return usageError(QStringLiteral("scene \"%1\" cannot be read: %2").arg(o.sceneFile, in.errorString()));
            json = in.readAll();
            inputDir = fs::absolute(fs::path(o.sceneFile.toStdString())).parent_path();
        }
        scene = SceneDescription{};
        QString error;
        if (!parseScene(json, scene, error)) return usageError(error);
    }
    if (!o.output.isEmpty()) scene.output = o.output;

    QString error;
    bool badInput = true;
    if (!composeAndWrite(scene, inputDir, o.outDir, error, badInput)) {
        std::fprintf(stderr, "mugsmith-compose: %s\n", error.toLocal8Bit().constData());
        return badInput ? kBadInput : kFailed;
    }
    return 0;
}
