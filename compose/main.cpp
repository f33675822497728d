// mugsmith-compose: makes reaction pictures without a display, for chat
// bots. See README for the scene format.
#include "ComposeService.h"
#include "Composer.h"
#include "OutputPath.h"
#include "SceneDescription.h"

#include "export/SafeWrite.h"
#include "platform/ColourEmoji.h"

#include <QFile>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace fs = std::filesystem;

namespace {

constexpr int kBadInput = 2;
constexpr int kFailed = 1;

const char* const kUsage =
    "usage: mugsmith-compose SCENE.json|- [-o FILE] [--out-dir DIR]\n"
    "       mugsmith-compose --body FILE [--face FILE]... [--top TEXT] [--bottom TEXT] -o FILE [--out-dir DIR]\n"
    "       mugsmith-compose --batch [--out-dir DIR]   (one scene per line on standard input)\n"
    "       mugsmith-compose --serve [--port N] [--listen ADDRESS] [--assets DIR] [--workers N] [--queue N]\n"
    "                        [--deadline-ms N] [--max-body-mb N] [--max-connections N] [--max-per-address N]\n";

struct Options {
    QString sceneFile;  // "-" for standard input
    QString output;
    fs::path outDir = ".";
    bool batch = false;
    bool serve = false;
    service::ServiceOptions service;
    bool anyServiceFlag = false;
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

// A scene on its way out: where it goes, its painted picture and then its
// encoded bytes; `error` says why it stopped.
struct Outgoing {
    SceneDescription scene;
    fs::path target;
    QImage picture;
    QByteArray bytes;
    QString error;
    bool badInput = true;
};

// Encodes the painted scene; false, with `error` saying why, when it cannot.
bool encode(Outgoing& o) {
    if (o.picture.isNull()) return false;
    o.bytes = encodeScene(o.picture, o.scene, outputFormatOf(o.scene));
    o.picture = QImage();
    if (o.bytes.isEmpty()) {
        o.error = QStringLiteral("the picture could not be encoded");
        return false;
    }
    o.badInput = false;
    return true;
}

// Writes the encoded scene; false, with `error` saying why, when it cannot.
// A bot's picture is written whole under its name but not flushed to disk:
// it can be made again, and the flush would take longer than the picture.
bool write(Outgoing& o) {
    std::string why;
    if (safewrite::replaceFile(o.target, o.bytes, &why, safewrite::Durability::Unflushed)) return true;
    o.error = QStringLiteral("cannot write \"%1\": %2").arg(o.scene.output, QString::fromStdString(why));
    return false;
}

// Finishes a batch's scenes on threads of their own while the main thread
// paints the next ones: two threads encode, and the scenes are written and
// answered in the order they came (so that a later scene naming the same
// file wins), one answer line each, flushed at once: a bot waits for it.
class Answers {
public:
    Answers() {
        for (auto& t : threads_) t = std::thread([this] { run(); });
    }
    Answers(const Answers&) = delete;
    Answers& operator=(const Answers&) = delete;

    // Waits while kWaiting scenes are unanswered.
    void add(Outgoing o) {
        auto job = std::make_shared<Job>();
        job->out = std::move(o);
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return unanswered_.size() < kWaiting; });
        unanswered_.push_back(job);
        unencoded_.push_back(job);
        ready_.notify_one();
    }

    // Waits for every answer; how many scenes failed.
    int close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
        return failures_;
    }

private:
    struct Job {
        Outgoing out;
        bool encoded = false;
    };
    static constexpr size_t kWaiting = 6;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::shared_ptr<Job>> unanswered_;  // in input order
    std::deque<std::shared_ptr<Job>> unencoded_;
    bool closed_ = false;
    bool answering_ = false;  // one thread at a time writes and answers
    int failures_ = 0;        // counted by the answering thread
    std::array<std::thread, 2> threads_;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return closed_ || !unencoded_.empty(); });
            if (unencoded_.empty()) return;
            const std::shared_ptr<Job> job = unencoded_.front();
            unencoded_.pop_front();
            lock.unlock();
            if (job->out.error.isEmpty()) encode(job->out);
            lock.lock();
            job->encoded = true;
            if (answering_) continue;  // that thread answers this one too, in turn
            answering_ = true;
            while (!unanswered_.empty() && unanswered_.front()->encoded) {
                const std::shared_ptr<Job> next = unanswered_.front();
                unanswered_.pop_front();
                room_.notify_one();
                lock.unlock();
                answer(next->out);
                lock.lock();
            }
            answering_ = false;
        }
    }

    void answer(Outgoing& o) {
        if (!o.bytes.isEmpty() && write(o)) {
            std::printf("done %s\n", o.scene.output.toUtf8().constData());
        } else {
            ++failures_;
            std::printf("error %s\n", o.error.toUtf8().constData());
        }
        std::fflush(stdout);
    }
};

// One scene made by two threads. The second sets up fontconfig (the
// slowest part of the first text drawn: it reads every configuration file)
// while the main thread starts the application, then loads the captions'
// fonts while the main thread decodes the pictures and paints them; it
// then paints the captions over them, encodes and writes the scene. The
// fonts load on the thread that draws with them, as Qt keeps them per
// thread.
class SingleScene {
public:
    SingleScene(const SceneDescription& scene, const fs::path& target)
        : out_{scene, target, {}, {}, {}, true}, helper_([this] { makeAndWrite(); }) {}
    SingleScene(const SingleScene&) = delete;
    SingleScene& operator=(const SingleScene&) = delete;
    ~SingleScene() {
        if (!helper_.joinable()) return;
        cancelled_.store(true);
        release(appStarted_);
        release(picturesPainted_);
        helper_.join();
    }

    void appStarted() { release(appStarted_); }

    // Decodes and paints the pictures on this thread, then waits for the
    // scene; true when written, else result() says why not.
    bool make(const fs::path& inputDir) {
        // Kept for no later scene, the canvas takes the captions without a copy.
        out_.picture = renderScenePictures(out_.scene, loadScenePictures(out_.scene, inputDir), out_.error, false);
        release(picturesPainted_);
        helper_.join();
        return written_;
    }
    const Outgoing& result() const { return out_; }

private:
    Outgoing out_;          // its picture this thread's until picturesPainted_
    bool written_ = false;  // the helper's until it ends
    std::atomic<bool> appStarted_{false};
    std::atomic<bool> picturesPainted_{false};
    std::atomic<bool> cancelled_{false};
    std::thread helper_;  // last, so that it starts once the rest exists

    static void release(std::atomic<bool>& flag) {
        flag.store(true);
        flag.notify_all();
    }

    void makeAndWrite() {
        const SceneDescription& scene = out_.scene;
        if ((scene.top && !scene.top->text.isEmpty()) || (scene.bottom && !scene.bottom->text.isEmpty())) FcInit();
        appStarted_.wait(false);
        if (cancelled_.load()) return;
        preferEmojiFor(scene);
        prepareCaptions(scene);
        picturesPainted_.wait(false);
        if (cancelled_.load() || out_.picture.isNull()) return;
        paintSceneCaptions(out_.picture, scene);
        written_ = encode(out_) && write(out_);
    }
};

int runBatch(const Options& options) {
    // Each scene paints into a fresh canvas, freed once encoded. Kept in the
    // heap rather than handed back to the system, the memory of one is
    // reused by the next instead of being faulted in again page by page.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    Answers answers;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Outgoing o;
        bool ok = parseScene(QByteArray::fromStdString(line), o.scene, o.error);
        if (ok && o.scene.output.isEmpty()) {
            ok = false;
            o.error = QStringLiteral("scene.output is missing (each batch scene names its file)");
        }
        if (ok) {
            o.target = resolveOutputPath(options.outDir, o.scene.output, o.error);
            ok = !o.target.empty();
        }
        if (ok) {
            preferEmojiFor(o.scene);
            o.picture = renderScene(o.scene, loadScenePictures(o.scene, fs::current_path()), o.error);
        }
        answers.add(std::move(o));
    }
    return answers.close() ? kBadInput : 0;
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
        // A whole number from `lo` to `hi` for a service flag.
        auto number = [&](long lo, long hi, auto& out) {
            bool ok = false;
            const long n = (i + 1 < args.size()) ? args[++i].toLong(&ok) : 0;
            if (!ok || n < lo || n > hi) return false;
            out = static_cast<std::remove_reference_t<decltype(out)>>(n);
            o.anyServiceFlag = true;
            return true;
        };
        if (a == "--batch") {
            o.batch = true;
        } else if (a == "--serve") {
            o.serve = true;
        } else if (a == "--port") {
            if (!number(0, 65535, o.service.port)) return usageError("--port needs a port from 0 to 65535");
        } else if (a == "--listen") {
            if (!value(v)) return usageError("--listen needs an address");
            o.service.listen = v.toStdString();
            o.anyServiceFlag = true;
        } else if (a == "--assets") {
            if (!value(o.service.assets)) return usageError("--assets needs a folder");
            o.anyServiceFlag = true;
        } else if (a == "--workers") {
            if (!number(1, 256, o.service.workers)) return usageError("--workers needs a number from 1 to 256");
        } else if (a == "--queue") {
            if (!number(1, 1000, o.service.queuePerWorker)) return usageError("--queue needs a number from 1 to 1000");
        } else if (a == "--deadline-ms") {
            long ms = 0;
            if (!number(1, 3600000, ms)) return usageError("--deadline-ms needs milliseconds from 1 to 3600000");
            o.service.deadline = std::chrono::milliseconds(ms);
        } else if (a == "--max-body-mb") {
            long mb = 0;
            if (!number(1, 1024, mb)) return usageError("--max-body-mb needs a number from 1 to 1024");
            o.service.maxBodyBytes = static_cast<size_t>(mb) * 1024 * 1024;
        } else if (a == "--max-connections") {
            if (!number(1, 100000, o.service.maxConnections)) return usageError("--max-connections needs a number from 1 to 100000");
        } else if (a == "--max-per-address") {
            if (!number(1, 100000, o.service.maxPerAddress)) return usageError("--max-per-address needs a number from 1 to 100000");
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
    if (o.anyServiceFlag && !o.serve) return usageError("the service's flags go with --serve");
    if (o.serve) {
        if (o.batch || !o.sceneFile.isEmpty() || o.anyFlagScene || !o.output.isEmpty())
            return usageError("--serve takes its scenes over HTTP only");
        QGuiApplication app(argc, argv);
        finish(service::runService(o.service));
    }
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

    SingleScene single(scene, target);
    QGuiApplication app(argc, argv);
    single.appStarted();
    if (!single.make(inputDir)) {
        const Outgoing& out = single.result();
        finish(fail(out.error, out.badInput ? kBadInput : kFailed));
    }
    finish(0);
}
