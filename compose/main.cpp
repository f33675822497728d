// mugsmith-compose: makes reaction pictures without a display, for chat
// bots. See README for the scene format.
#include "Composer.h"
#include "OutputPath.h"
#include "SceneDescription.h"

#include "export/SafeWrite.h"
#include "platform/ColourEmoji.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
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

// Ends the process once its work is written. Taking Qt, fontconfig and the
// caches apart one by one would cost more than the picture's encoding; the
// system frees it all at once.
[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Each face of the simple case in turn along the top, a third of its size.
ScenePicture flagFace(const QString& file, int index) {
    ScenePicture p;
    p.file = file;
    p.zoomX = p.zoomY = 0.3;
    p.topLeft = QPoint(20 + (index % 3) * 125, 20 + (index / 3) * 90);
    return p;
}

// Captions draw emoji as the window does. Listing every font family for it
// costs start-up time, so only a caption beyond the basic plane (where emoji
// lie) pays for it, once.
void preferEmojiFor(const SceneDescription& scene) {
    static bool emojiPreferred = false;
    for (const auto* c : {&scene.top, &scene.bottom}) {
        if (emojiPreferred || !*c) continue;
        for (QChar ch : (*c)->text) {
            if (!ch.isHighSurrogate()) continue;
            preferColourEmoji();
            emojiPreferred = true;
            break;
        }
    }
}

// A scene's picture and where it goes; `error` says why there is none.
struct Composed {
    QByteArray bytes;
    fs::path target;
    QString error;
    bool badInput = true;
};

// Paints and encodes one scene whose pictures are loaded (or failed to).
Composed compose(const SceneDescription& scene, const fs::path& target, const ScenePictures& pictures) {
    Composed c;
    c.target = target;
    const QImage picture = renderScene(scene, pictures, c.error);
    if (picture.isNull()) return c;
    c.bytes = encodeScene(picture, scene, outputFormatOf(scene));
    if (c.bytes.isEmpty()) c.error = QStringLiteral("the picture could not be encoded");
    else c.badInput = false;
    return c;
}

// Writes a composed picture; true when written, else `c.error` says why.
// A bot's picture is written whole under its name but not flushed to disk:
// it can be made again, and the flush would take longer than the picture.
bool write(Composed& c, const SceneDescription& scene) {
    if (c.bytes.isEmpty()) return false;
    std::string why;
    if (safewrite::replaceFile(c.target, c.bytes, &why, safewrite::Durability::Unflushed)) return true;
    c.error = QStringLiteral("cannot write \"%1\": %2").arg(scene.output, QString::fromStdString(why));
    return false;
}

int runBatch(const Options& o) {
    // One answer line per scene line, flushed at once: a bot waits for it.
    int failures = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        SceneDescription scene;
        QString error;
        bool ok = parseScene(QByteArray::fromStdString(line), scene, error);
        if (ok && scene.output.isEmpty()) {
            ok = false;
            error = QStringLiteral("scene.output is missing (each batch scene names its file)");
        }
        fs::path target;
        if (ok) {
            target = resolveOutputPath(o.outDir, scene.output, error);
            ok = !target.empty();
        }
        if (ok) {
            preferEmojiFor(scene);
            Composed c = compose(scene, target, loadScenePictures(scene, fs::current_path()));
            ok = write(c, scene);
            error = c.error;
        }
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
    // The arguments and the scene are read before the application exists,
    // so that the pictures can be decoded while it starts.
    Options o;
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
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

    // No display is used: text and pictures are painted into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (o.batch) {
        if (!o.sceneFile.isEmpty() || o.anyFlagScene || !o.output.isEmpty())
            return usageError("--batch takes its scenes from standard input only");
        QGuiApplication app(argc, argv);
        finish(runBatch(o));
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

    auto fail = [](const QString& why, int code) {
        std::fprintf(stderr, "mugsmith-compose: %s\n", why.toLocal8Bit().constData());
        return code;
    };
    QString error;
    const fs::path target = resolveOutputPath(o.outDir, scene.output, error);
    if (target.empty()) return fail(error, kBadInput);

    // The pictures are decoded on a second thread while the application
    // starts and the captions' fonts load on this one.
    std::future<ScenePictures> pictures =
        std::async(std::launch::async, [&scene, &inputDir] { return loadScenePictures(scene, inputDir); });
    QGuiApplication app(argc, argv);
    preferEmojiFor(scene);
    prepareCaptions(scene);
    Composed c = compose(scene, target, pictures.get());
    if (!write(c, scene)) finish(fail(c.error, c.badInput ? kBadInput : kFailed));
    finish(0);
}
