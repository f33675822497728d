// mugsmith-compose: makes reaction pictures without a display, for chat
// bots. See README for the scene format. This file reads the command line
// and turns outcomes into exit codes; the composer library does the rest.
#include "BatchComposer.h"
#include "ComposeService.h"
#include "Composer.h"
#include "OutputPath.h"
#include "SceneAtStart.h"
#include "TemplateScene.h"
#include "UnsplitThread.h"
#include "composition/Defaults.h"
#include "composition/MemoryBudget.h"
#include "platform/Limits.h"
#include "faces/FaceFinding.h"
#include "faces/FaceRequest.h"
#include "platform/RegularFile.h"
#include "scene/SceneJson.h"

#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kBadInput = 2;
constexpr int kFailed = 1;
// What each mode may hold unless --memory-mb says: a batch keeps pictures
// between its scenes, one scene alone keeps nothing and may decode more.
constexpr long kBatchMemoryMb = 1024;
constexpr long kOneSceneMemoryMb = 2048;

const char* const kUsage =
    "usage: mugsmith-compose SCENE.json|- [-o|--output FILE] [--format FORMAT] [--out-dir DIR]\n"
    "                        [--pictures-dir DIR] [--assets DIR] [--memory-mb N] [--max-gif-mb N]\n"
    "       mugsmith-compose --body FILE [--face FILE]... [--top TEXT] [--bottom TEXT] -o FILE [--format FORMAT]\n"
    "       mugsmith-compose --template ID|NAME|WORDS [--face-photo PHOTO [face options]] [--assets DIR]\n"
    "                        [--top TEXT] [--bottom TEXT] -o FILE [--format FORMAT]\n"
    "       mugsmith-compose --batch [--out-dir DIR] [--pictures-dir DIR] [--assets DIR] [--memory-mb N] [--max-gif-mb N]\n"
    "                        (one scene per line on standard input)\n"
    "       mugsmith-compose --serve [--port N] [--listen ADDRESS] [--assets DIR] [--workers N] [--queue N]\n"
    "                        [--deadline-ms N] [--grace-ms N] [--memory-mb N] [--max-gif-mb N] [--max-body-mb N]\n"
    "                        [--max-connections N] [--max-per-address N]\n"
    "       mugsmith-compose --find-faces PHOTO\n"
    "       mugsmith-compose --make-face PHOTO -o FACE.png [--out-dir DIR] [--face-index N | --face-box X,Y,W,H]\n"
    "                        [--style colour|grey|levels|ink] [--levels N] [--threshold T] [--brightness B]\n"
    "                        [--contrast C] [--gamma G] [--feather F] [--margin M] [--angle A]\n"
    "       mugsmith-compose -h|--help\n";

struct Options {
    QString sceneFile;  // "-" for standard input
    QString output;     // typed by the user: written where it says
    std::optional<OutputFormat> format;  // --format, over the scene's own
    QString formatError;
    std::optional<fs::path> outDir;       // for output names that come from scenes
    std::optional<fs::path> picturesDir;  // the only folder scenes' pictures may come from
    std::optional<fs::path> assetsDir;    // where scenes' asset ids are looked up
    bool batch = false;
    bool help = false;
    bool serve = false;
    std::optional<long> memoryMb;  // --memory-mb, else each mode's own
    qint64 maxGifBytes = kMaxSavedMovingBytes;  // --max-gif-mb
    service::ServiceOptions service;
    bool anyServiceFlag = false;
    QString badValue;  // why a flag's value was refused
    Scene flags;  // the simple case
    bool anyFlagScene = false;
    QString findFaces;  // a photo whose faces are wanted
    QString makeFace;   // a photo to cut a face out of
    FaceRequest face;   // which face, and how
    bool anyFaceOption = false;
    QString faceOptionError;
    bool styleGiven = false;   // --style among the face options
    QString templateId;        // --template: a body by its id, name or words
    QString facePhoto;         // --face-photo: a face cut into its slot
    bool assetsGiven = false;  // --assets, for --serve or --template
};

// The usage, with the formats of the table of encoders.
QByteArray usage() {
    return QByteArray(kUsage) + "FORMAT: " + outputFormatNames().toUtf8() +
           " (else the output name's extension says; a name without one is JPEG)\n";
}

int usageError(const QString& why) {
    std::fprintf(stderr, "mugsmith-compose: %s\n%s", why.toLocal8Bit().constData(), usage().constData());
    return kBadInput;
}

int fail(const QString& why, int code) {
    std::fprintf(stderr, "mugsmith-compose: %s\n", why.toLocal8Bit().constData());
    return code;
}

int exitCodeOf(ComposeErrorKind kind) { return kind == ComposeErrorKind::CannotMake ? kFailed : kBadInput; }

// Ends the process once its work is written. Taking Qt, fontconfig and the
// caches apart one by one would cost more than the picture's encoding; the
// system frees it all at once.
[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Qt looks for the session's runtime folder while it starts and warns when
// there is none, as under cron or a service account; the offscreen platform
// never uses it, so that one warning is left out.
QtMessageHandler qtMessages = nullptr;
void withoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    qtMessages(type, context, message);
}

// Each face of the simple case in turn along the top, a third of its size.
ScenePicture flagFace(const QString& file, int index) {
    ScenePicture p;
    p.source = PictureRef{PictureRef::Kind::File, file, {}};
    p.zoomX = p.zoomY = kDefaultFaceZoom / 1000.0;
    p.topLeft = QPoint(20 + (index % 3) * 125, 20 + (index / 3) * 90);
    return p;
}

void setCaption(Options& o, bool top, const QString& text) {
    SceneCaption c = defaultSceneCaption(top ? 0 : 1);
    c.text = text;
    (top ? o.flags.top : o.flags.bottom) = c;
    o.anyFlagScene = true;
}

// A service flag's whole number from `lo` to `hi`; else the reason goes to
// `o.badValue`.
template <typename T>
void serviceNumber(Options& o, const char* flag, const QString& v, long lo, long hi, T& out) {
    bool ok = false;
    const long n = v.toLong(&ok);
    if (!ok || n < lo || n > hi) {
        o.badValue = QStringLiteral("%1 needs a number from %2 to %3").arg(QLatin1String(flag)).arg(lo).arg(hi);
        return;
    }
    out = static_cast<T>(n);
    o.anyServiceFlag = true;
}

// The flags: each with the words that name it, what its value is (none for
// a switch) and what it does with it.
struct Flag {
    std::initializer_list<const char*> names;
    const char* value;  // what usage calls the value, or null
    std::function<void(Options&, const QString&)> apply;
};

const Flag kFlags[] = {
    {{"--batch"}, nullptr, [](Options& o, const QString&) { o.batch = true; }},
    {{"-h", "--help"}, nullptr, [](Options& o, const QString&) { o.help = true; }},
    {{"-o", "--output"}, "a file", [](Options& o, const QString& v) { o.output = v; }},
    {{"--format"}, "a format",
     [](Options& o, const QString& v) {
         if (const OutputEncoder* e = encoderNamed(v)) o.format = e->format;
         else o.formatError = QStringLiteral("--format must be %1, not \"%2\"").arg(outputFormatNames(), v);
     }},
    {{"--out-dir"}, "a folder", [](Options& o, const QString& v) { o.outDir = fs::path(v.toStdString()); }},
    {{"--pictures-dir"}, "a folder", [](Options& o, const QString& v) { o.picturesDir = fs::path(v.toStdString()); }},
    {{"--body"}, "a file",
     [](Options& o, const QString& v) {
         ScenePicture body;
         body.source = PictureRef{PictureRef::Kind::File, v, {}};
         body.zoomX = body.zoomY = kDefaultBodyZoom / 1000.0;
         o.flags.body = body;
         o.anyFlagScene = true;
     }},
    {{"--face"}, "a file",
     [](Options& o, const QString& v) {
         o.flags.faces.push_back(flagFace(v, static_cast<int>(o.flags.faces.size())));
         o.anyFlagScene = true;
     }},
    {{"--find-faces"}, "a photo", [](Options& o, const QString& v) { o.findFaces = v; }},
    {{"--make-face"}, "a photo", [](Options& o, const QString& v) { o.makeFace = v; }},
    {{"--top"}, "a text", [](Options& o, const QString& v) { setCaption(o, true, v); }},
    {{"--bottom"}, "a text", [](Options& o, const QString& v) { setCaption(o, false, v); }},
    {{"--serve"}, nullptr, [](Options& o, const QString&) { o.serve = true; }},
    {{"--port"}, "a port", [](Options& o, const QString& v) { serviceNumber(o, "--port", v, 0, 65535, o.service.port); }},
    {{"--listen"}, "an address",
     [](Options& o, const QString& v) {
         o.service.listen = v.toStdString();
         o.anyServiceFlag = true;
     }},
    // The service's assets, and the folder scenes' asset ids name otherwise.
    {{"--assets"}, "a folder",
     [](Options& o, const QString& v) {
         o.service.assets = v;
         o.assetsDir = fs::path(v.toStdString());
         o.assetsGiven = true;
     }},
    {{"--template"}, "a template",
     [](Options& o, const QString& v) {
         o.templateId = v;
         o.anyFlagScene = true;
     }},
    {{"--face-photo"}, "a photo", [](Options& o, const QString& v) { o.facePhoto = v; }},
    {{"--workers"}, "a number", [](Options& o, const QString& v) { serviceNumber(o, "--workers", v, 1, 256, o.service.workers); }},
    {{"--queue"}, "a number",
     [](Options& o, const QString& v) { serviceNumber(o, "--queue", v, 1, 1000, o.service.queuePerWorker); }},
    {{"--deadline-ms"}, "milliseconds",
     [](Options& o, const QString& v) {
         long ms = 0;
         serviceNumber(o, "--deadline-ms", v, 1, 3600000, ms);
         o.service.deadline = std::chrono::milliseconds(ms ? ms : o.service.deadline.count());
     }},
    {{"--max-body-mb"}, "megabytes",
     [](Options& o, const QString& v) {
         long mb = 0;
         serviceNumber(o, "--max-body-mb", v, 1, 1024, mb);
         if (mb) o.service.maxBodyBytes = static_cast<std::size_t>(mb) * 1024 * 1024;
     }},
    {{"--grace-ms"}, "milliseconds",
     [](Options& o, const QString& v) {
         long ms = 0;
         serviceNumber(o, "--grace-ms", v, 0, 600000, ms);
         o.service.grace = std::chrono::milliseconds(ms);
     }},
    {{"--max-gif-mb"}, "megabytes",
     [](Options& o, const QString& v) {
         bool ok = false;
         const long mb = v.toLong(&ok);
         if (!ok || mb < 1 || mb > 1024)
             o.badValue = QStringLiteral("--max-gif-mb needs a number from 1 to 1024");
         else
             o.maxGifBytes = qint64(mb) << 20;
     }},
    {{"--memory-mb"}, "megabytes",
     [](Options& o, const QString& v) {
         bool ok = false;
         const long mb = v.toLong(&ok);
         if (!ok || mb < 64 || mb > (1 << 20))
             o.badValue = QStringLiteral("--memory-mb needs a number from 64 to %1").arg(1 << 20);
         else
             o.memoryMb = mb;
     }},
    {{"--max-connections"}, "a number",
     [](Options& o, const QString& v) { serviceNumber(o, "--max-connections", v, 1, 100000, o.service.maxConnections); }},
    {{"--max-per-address"}, "a number",
     [](Options& o, const QString& v) { serviceNumber(o, "--max-per-address", v, 1, 100000, o.service.maxPerAddress); }},
};

// The options, or an error message in `error`.
Options parseArguments(const QStringList& args, QString& error) {
    Options o;
    for (int i = 1; i < args.size() && error.isEmpty() && o.badValue.isEmpty(); ++i) {
        const QString& a = args[i];
        const Flag* flag = nullptr;
        for (const Flag& f : kFlags)
            for (const char* name : f.names)
                if (a == QLatin1String(name)) flag = &f;
        if (a.startsWith("--") && isFaceOption(a.mid(2))) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(a);
                break;
            }
            QString why;
            if (!setFaceOption(o.face, a.mid(2), args[++i], why) && o.faceOptionError.isEmpty()) o.faceOptionError = why;
            o.anyFaceOption = true;
            o.styleGiven = o.styleGiven || a == "--style";
        } else if (flag) {
            if (flag->value && i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs %2").arg(a, QLatin1String(flag->value));
                break;
            }
            flag->apply(o, flag->value ? args[++i] : QString());
        } else if ((a == "-" || !a.startsWith('-')) && o.sceneFile.isEmpty()) {
            o.sceneFile = a;
        } else {
            error = QStringLiteral("unknown argument \"%1\"").arg(a);
        }
    }
    if (error.isEmpty()) error = o.badValue;
    return o;
}

// --find-faces: the faces as one JSON array, biggest first.
int findFaces(const Options& o) {
    const PhotoFile file = readPhotoFile(o.findFaces.toStdString());
    if (file.problem != PhotoProblem::None)
        return fail(QStringLiteral("photo \"%1\": %2").arg(o.findFaces, photoProblemText(file.problem)), kBadInput);
    const FoundFaces found = findFacesInPhoto(file.bytes);
    if (found.problem != PhotoProblem::None)
        return fail(QStringLiteral("photo \"%1\": %2").arg(o.findFaces, photoProblemText(found.problem)), kBadInput);
    std::printf("%s\n", facesAsJson(found.faces).constData());
    return 0;
}

// --make-face: the face cut out, as a PNG with its transparency.
int makeFace(const Options& o) {
    if (o.output.isEmpty()) return usageError("--make-face needs -o FACE.png");
    QString error;
    const OutputTarget target = commandLineOutput(o.outDir.value_or(fs::current_path()), o.output, error);
    if (!target) return fail(error, kBadInput);
    const PhotoFile file = readPhotoFile(o.makeFace.toStdString());
    if (file.problem != PhotoProblem::None)
        return fail(QStringLiteral("photo \"%1\": %2").arg(o.makeFace, photoProblemText(file.problem)), kBadInput);
    const MadeFace made = makeFaceFromPhoto(file.bytes, o.face);
    if (made.face.isNull()) return fail(QStringLiteral("photo \"%1\": %2").arg(o.makeFace, made.message()), kBadInput);
    const QByteArray png = pngBytes(made.face);
    if (png.isEmpty()) return fail("the face cannot be encoded as PNG", kFailed);
    if (!writeOutput(target, png, error)) return fail(error, kFailed);
    return 0;
}

// Where a scene's pictures are read from: the folder given for them, which
// confines them, or else the scene's own folder.
// Asset ids are looked up in --assets when it is given.
std::unique_ptr<PictureSource> picturesFor(const Options& o, const fs::path& sceneFolder) {
    std::unique_ptr<PictureSource> files;
    if (o.picturesDir) files = std::make_unique<ConfinedPictures>(*o.picturesDir);
    else files = std::make_unique<FolderPictures>(sceneFolder);
    if (!o.assetsDir) return files;
    return std::make_unique<PicturesWithAssets>(std::move(files), *o.assetsDir);
}

// The device's bytes up to its end or `limit`, whichever comes first.
QByteArray readAtMost(QIODevice& in, qint64 limit) {
    QByteArray all;
    char chunk[1 << 16];
    while (all.size() < limit) {
        const qint64 n = in.read(chunk, std::min<qint64>(sizeof chunk, limit - all.size()));
        if (n <= 0) break;
        all.append(chunk, n);
    }
    return all;
}

// One line of the batch's input, kept to its first `limit` bytes so that a
// line with no end cannot take the process's memory; false at the input's
// end. `cut` says the line was longer than the limit (its rest is skipped).
bool readBatchLine(std::istream& in, std::string& line, std::size_t limit, bool& cut) {
    line.clear();
    cut = false;
    std::streambuf* input = in.rdbuf();
    int c = input->sbumpc();
    if (c == std::char_traits<char>::eof()) return false;
    for (; c != std::char_traits<char>::eof() && c != '\n'; c = input->sbumpc()) {
        if (line.size() < limit) line.push_back(static_cast<char>(c));
        else cut = true;
    }
    return true;
}

int runBatch(const Options& options, const OutputFolder& outputs) {
    Composer composer(options.maxGifBytes);
    const std::unique_ptr<PictureSource> pictures = picturesFor(options, fs::current_path());
    int failures = 0;
    // Called in input order by one thread at a time.
    BatchComposer batch(composer, [&](BatchComposer::Finished& f) {
        QString error;
        if (!f.error && !writeOutput(f.target, f.bytes, error))
            f.error = ComposeError{ComposeErrorKind::CannotMake, error};
        if (f.error) {
            ++failures;
            std::printf("error %s\n", f.error->message.toUtf8().constData());
        } else {
            // A cut output says so on its line, after its name.
            if (f.note.isEmpty())
                std::printf("done %s\n", f.scene.output.toUtf8().constData());
            else
                std::printf("done %s note %s\n", f.scene.output.toUtf8().constData(), f.note.toUtf8().constData());
        }
        // A bot waits for each answer.
        std::fflush(stdout);
    });
    std::string line;
    bool cut = false;
    // The scenes are painted on a thread of Qt's pool, one at a time: Qt
    // then draws each picture on that thread rather than in chunks handed
    // to the pool and waited for (see runUnsplit).
    runUnsplit([&] {
        while (readBatchLine(std::cin, line, static_cast<std::size_t>(kMaxSceneFileBytes), cut)) {
            if (cut) {
                batch.refuse({ComposeErrorKind::BadScene,
                              QStringLiteral("scene: the line is larger than %1 MB").arg(megabytesOf(kMaxSceneFileBytes))});
                continue;
            }
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            SceneResult<Scene> read = readScene(QByteArray::fromStdString(line));
            if (!read) {
                batch.refuse(read.error());
                continue;
            }
            Scene scene = std::move(read).value();
            QString error;
            if (scene.output.isEmpty()) {
                batch.refuse({ComposeErrorKind::BadScene,
                              QStringLiteral("scene.output is missing (each batch scene names its file)")});
                continue;
            }
            OutputTarget target = outputs.resolve(scene.output, error);
            if (!target) {
                batch.refuse({ComposeErrorKind::BadScene, error});
                continue;
            }
            batch.add(std::move(scene), *pictures, std::move(target));
        }
    });
    batch.close();
    return failures ? kBadInput : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The arguments and the scene are read before the application exists,
    // so that the pictures can be decoded while it starts.
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QString argumentError;
    const Options o = parseArguments(args, argumentError);
    if (!argumentError.isEmpty()) return usageError(argumentError);
    if (!o.formatError.isEmpty()) return usageError(o.formatError);
    if (o.help) {
        std::fputs(usage().constData(), stdout);
        return 0;
    }

    if (!o.faceOptionError.isEmpty()) return usageError(o.faceOptionError);
    const bool otherWork = o.batch || o.serve || !o.sceneFile.isEmpty() || o.anyFlagScene;
    if (!o.findFaces.isEmpty()) {
        if (otherWork || !o.makeFace.isEmpty() || o.anyFaceOption || !o.output.isEmpty() || o.format)
            return usageError("--find-faces takes a photo alone");
        finish(findFaces(o));
    }
    if (!o.makeFace.isEmpty()) {
        if (otherWork || o.format) return usageError("--make-face takes a photo, face options and -o only");
        finish(makeFace(o));
    }
    if (o.anyFaceOption && o.facePhoto.isEmpty()) return usageError("face options go with --make-face or --face-photo");
    if (!o.facePhoto.isEmpty() && o.templateId.isEmpty()) return usageError("--face-photo goes with --template");
    if (!o.templateId.isEmpty() && (o.flags.body || !o.sceneFile.isEmpty()))
        return usageError("--template chooses the body: give no --body or scene file with it");

    // No display is used: text and pictures are painted into memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessages = qInstallMessageHandler(withoutRuntimeFolderWarning);
    if (o.anyServiceFlag && !o.serve)
        return usageError("the service's flags go with --serve");
    if (o.serve) {
        if (o.batch || !o.sceneFile.isEmpty() || o.anyFlagScene || !o.output.isEmpty() || o.format)
            return usageError("--serve takes its scenes over HTTP only");
        if (!o.facePhoto.isEmpty()) return usageError("--serve takes its scenes over HTTP only");
        QGuiApplication app(argc, argv);
        service::ServiceOptions so = o.service;
        if (o.memoryMb) so.memoryBytes = static_cast<std::size_t>(*o.memoryMb) << 20;
        so.maxGifBytes = o.maxGifBytes;
        finish(service::runService(so));
    }

    // Made when missing, and held open from here on.
    OutputFolder outputs;
    QString error;
    if ((o.outDir || o.output.isEmpty()) && !outputs.open(o.outDir.value_or("."), error)) return fail(error, kBadInput);
    if (o.batch) {
        if (!o.sceneFile.isEmpty() || o.anyFlagScene || !o.output.isEmpty() || o.format)
            return usageError("--batch takes its scenes from standard input only");
        QGuiApplication app(argc, argv);
        memory::setBudget(std::int64_t(o.memoryMb.value_or(kBatchMemoryMb)) << 20);
        finish(runBatch(o, outputs));
    }
    memory::setBudget(std::int64_t(o.memoryMb.value_or(kOneSceneMemoryMb)) << 20);
    if (!o.sceneFile.isEmpty() && o.anyFlagScene) return usageError("give a scene file or picture flags, not both");
    if (o.sceneFile.isEmpty() && !o.anyFlagScene) return usageError("nothing to compose");

    Scene scene = o.flags;
    fs::path inputDir = fs::current_path();
    // The one-line form: the template's body, the photo's face in its slot.
    std::optional<service::AssetCatalog> catalog;
    std::unique_ptr<service::TemplatePictures> templatePictures;
    if (!o.templateId.isEmpty()) {
        catalog.emplace(o.assetsGiven ? o.service.assets : QStringLiteral(":/starter"));
        const std::optional<Scene> made =
            service::templateScene(*catalog, o.templateId, o.facePhoto, o.face, o.styleGiven, error);
        if (!made) return fail(error, kBadInput);
        templatePictures = std::make_unique<service::TemplatePictures>(*catalog, fs::current_path());
        // The flags' faces (placed by hand) after the photo's, and the
        // flags' texts in the template's caption boxes.
        const std::vector<ScenePicture> handFaces = scene.faces;
        const auto top = scene.top, bottom = scene.bottom;
        scene = *made;
        scene.faces.insert(scene.faces.end(), handFaces.begin(), handFaces.end());
        for (auto [from, to] : {std::pair{&top, &scene.top}, std::pair{&bottom, &scene.bottom}}) {
            if (!*from) continue;
            const QRect box = *to ? (*to)->box : (*from)->box;
            *to = **from;
            (*to)->box = box;
        }
    }
    if (!o.sceneFile.isEmpty()) {
        QByteArray json;
        if (o.sceneFile == "-") {
            QFile in;
            if (!in.open(stdin, QIODevice::ReadOnly)) return usageError("standard input cannot be read");
            json = readAtMost(in, kMaxSceneFileBytes + 1);
        } else {
            QFile in(o.sceneFile);
            if (!in.open(QIODevice::ReadOnly))
                return usageError(QStringLiteral("scene \"%1\" cannot be read: %2").arg(o.sceneFile, in.errorString()));
            json = readAtMost(in, kMaxSceneFileBytes + 1);
            inputDir = fs::absolute(fs::path(o.sceneFile.toStdString())).parent_path();
        }
        if (json.size() > kMaxSceneFileBytes)
            return usageError(QStringLiteral("scene: larger than %1 MB").arg(megabytesOf(kMaxSceneFileBytes)));
        SceneResult<Scene> read = readScene(json);
        if (!read) return usageError(read.error().message);
        scene = std::move(read).value();
    }
    if (o.format) scene.format = o.format;

    // A name typed on the command line goes where it says (below --out-dir
    // when that is given too); one that came from the scene stays inside the
    // output folder.
    OutputTarget target;
    if (!o.output.isEmpty()) {
        scene.output = o.output;
        target = commandLineOutput(o.outDir.value_or(fs::current_path()), o.output, error);
    } else {
        target = outputs.resolve(scene.output, error);
    }
    if (!target) return fail(error, kBadInput);
    // A name whose extension names no format would hold bytes of another.
    if (!outputFormatFor(scene.format, scene.output, error)) return fail(error, kBadInput);

    const Composer composer(o.maxGifBytes);
    SceneAtStart single(composer, scene);
    QGuiApplication app(argc, argv);
    single.appStarted();
    const ComposedScene made = templatePictures ? single.make(*templatePictures) : single.make(*picturesFor(o, inputDir));
    if (!made.ok()) finish(fail(made.error().message, exitCodeOf(made.error().kind)));
    if (!writeOutput(target, made->bytes, error)) finish(fail(error, kFailed));
    if (!made->note.isEmpty()) std::fprintf(stderr, "mugsmith-compose: note: %s\n", made->note.toUtf8().constData());
    finish(0);
}
