#include "ComposeService.h"

#include "AssetCatalog.h"
#include "Composer.h"
#include "ContactSheet.h"
#include "Multipart.h"
#include "PhotoStore.h"
#include "RequestScene.h"
#include "ThumbnailCache.h"
#include "WorkerPool.h"
#include "composition/GlyphOutlines.h"
#include "composition/MemoryBudget.h"
#include "faces/FaceFinding.h"
#include "faces/FaceRequest.h"
#include "platform/Cancellation.h"
#include "platform/PictureDecoder.h"

#include "http/HttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;
using http::Reply;
using http::Request;
using http::Response;

// Besides answering /v1/version, it is hashed into the ETag of composed pictures, so a tag kept
// from a server of another version does not match and the picture is made anew.
const QByteArray kVersion = QByteArrayLiteral(MUGSMITH_VERSION);

Response jsonResponse(int status, const QJsonObject& body) {
    Response res;
    res.status = status;
    res.setContent(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
    return res;
}

// Gives refusals one shape, {"error": {"code", "message"}}: the code is for programs to compare,
// the message for people to read.
Response errorResponse(const Refusal& r) {
    Response res = jsonResponse(
        r.status, QJsonObject{{"error", QJsonObject{{"code", QString::fromStdString(r.code)}, {"message", r.message}}}});
    // A 503 stands for a passing state, a full queue or a server that is stopping, so the client
    // is told to come back after one second.
    if (r.status == 503) res.setHeader("Retry-After", "1");
    return res;
}

// Reserves, for the current scene scope, what decoding `picture` takes
// from its header (`what` names it in the refusal): 503 when other pictures
// being made hold the budget now, 413 when it could never fit.
std::optional<Refusal> reserveDecoding(const QByteArray& picture, const QString& what) {
    const QSize size = readPictureHeader(picture).size;
    switch (memory::reserve(size.isValid() ? 4 * qint64(size.width()) * size.height() : 0)) {
    case memory::Verdict::Fits: return std::nullopt;
    case memory::Verdict::Busy:
        return Refusal{503, "busy", QStringLiteral("%1: the server is busy with other pictures; try again in a moment").arg(what)};
    case memory::Verdict::NeverFits: break;
    }
    return Refusal{413, "too_large", QStringLiteral("%1: it would take more than %2 MB to decode")
                                         .arg(what)
                                         .arg(memory::shareOf(memory::Share::Scenes) >> 20)};
}

// The media type before its parameters, in lower case.
std::string mediaTypeOf(const std::string& contentType) {
    // Without a semicolon find gives npos and substr keeps the whole text. "Image/PNG ; q=1" is
    // cut to "Image/PNG ", loses its space and ends as "image/png".
    std::string type = contentType.substr(0, contentType.find(';'));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char may have for bytes above 127.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

// Whether `ifNoneMatch` (a list of entity tags, or "*") names `etag`.
bool matches(const std::string& ifNoneMatch, const QByteArray& etag) {
    // An empty header means the client holds no copy, so the full answer is due.
    if (ifNoneMatch.empty()) return false;
    if (ifNoneMatch == "*") return true;
    const std::string tag = etag.toStdString();
    size_t at = 0;
    // Looks for the tag with its quotes and then checks that it stands alone in the list. In
    // W/"abc", "def" the tag "def" is found at 9, after a space and at the end of the text, so it
    // matches. A weak tag counts like a strong one.
    while ((at = ifNoneMatch.find(tag, at)) != std::string::npos) {
        const size_t end = at + tag.size();
        const bool startOk = at == 0 || ifNoneMatch[at - 1] == ' ' || ifNoneMatch[at - 1] == ',' ||
                             (at >= 2 && ifNoneMatch.compare(at - 2, 2, "W/") == 0);
        const bool endOk = end == ifNoneMatch.size() || ifNoneMatch[end] == ',' || ifNoneMatch[end] == ' ';
        if (startOk && endOk) return true;
        // A rejected hit does not end the search, as a later entry may still match. The tag holds
        // at least its two quotes, so the position grows with every round and the loop ends.
        at = end;
    }
    return false;
}

// A strong entity tag of these bytes.
QByteArray tagOf(const QByteArray& bytes) {
    return '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(12).toBase64(QByteArray::Base64UrlEncoding) +
           '"';
}

// Answers `body` under the tag of its own bytes, or 304 when the client
// holds them already: asked again on every visit, sent only when changed.
// The tag is taken from the bytes sent, so whatever a listing comes to hold
// (a new listing, another query) has a tag of its own.
void answerTagged(const Request& req, Response& res, const std::string& body, const std::string& type) {
    const QByteArray etag = tagOf(QByteArray::fromStdString(body));
    res.setHeader("Cache-Control", "no-cache");
    res.setHeader("ETag", etag.toStdString());
    if (matches(req.header("If-None-Match"), etag)) {
        res.status = 304;
        return;
    }
    res.setContent(body, type);
}

// Whether an Accept-Encoding header takes "deflate" (and does not refuse it
// with q=0).
bool acceptsDeflate(const std::string& acceptEncoding) {
    for (const QByteArray& item : QByteArray::fromStdString(acceptEncoding).split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.first().trimmed().toLower() != "deflate") continue;
        for (qsizetype k = 1; k < parts.size(); ++k) {
            const QByteArray p = parts[k].trimmed().toLower();
            if (p.startsWith("q=") && p.mid(2).toDouble() == 0) return false;
        }
        return true;
    }
    return false;
}

const char* contentTypeOf(OutputFormat format) { return encoderFor(format).mimeType; }

// A request owed an answer: answered once, by whichever comes first, the
// picture or the deadline.
class Pending {
public:
    Pending(Reply reply, Clock::time_point deadline) : deadline(deadline), reply_(std::move(reply)) {}
    bool answer(Response res) {
        if (answered_.exchange(true)) return false;
        reply_(std::move(res));
        reply_ = nullptr;
        return true;
    }
    bool answered() const { return answered_.load(); }
    // True once answered: the work for it may stop.
    const std::atomic<bool>& answeredFlag() const { return answered_; }
    const Clock::time_point deadline;

private:
    Reply reply_;
    std::atomic<bool> answered_{false};
};

// Answers 504 for every request whose deadline passed unanswered, at that
// moment, whatever its worker is doing; the worker sees it answered and
// stops at its next step.
class DeadlineWatch {
public:
    DeadlineWatch() : thread_([this] { run(); }) {}
    // The flag is set under the mutex so that run() cannot miss the wake-up between testing
    // stopping_ and going to sleep. Requests still watched get no answer here; that is the part of
    // answerAll, which has to come before.
    ~DeadlineWatch() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;

    // Answers every request still waiting with `res`.
    void answerAll(const Response& res) {
        // The requests are gathered under the lock but answered after it is released, so a reply
        // callback does not run with the mutex held and cannot block watch(). The shared pointers
        // keep them alive until then.
        std::vector<std::shared_ptr<Pending>> left;
        {
            const std::lock_guard lock(mutex_);
            for (auto& [deadline, weak] : watched_)
                if (auto p = weak.lock()) left.push_back(std::move(p));
            watched_.clear();
        }
        for (const auto& p : left) p->answer(res);
    }

    // Wakes run() in any case: it may be asleep on an empty map or until a deadline later than
    // this one.
    void watch(const std::shared_ptr<Pending>& p) {
        {
            const std::lock_guard lock(mutex_);
            watched_.emplace(p->deadline, p);
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Sorted by deadline, so begin() is the next one due; a multimap, as two requests may share a
    // moment. The pointers are weak so that watching does not keep an answered request in memory.
    // Its entry stays until its time comes and is then dropped.
    std::multimap<Clock::time_point, std::weak_ptr<Pending>> watched_;
    bool stopping_ = false;
    // Declared after the mutex, the condition, the map and the flag because the thread starts in
    // the constructor and uses them at once.
    std::thread thread_;

    // Holds the mutex except while it waits or answers. After each wait it starts over from
    // stopping_ and the map's first entry, so a spurious wake-up or an earlier deadline needs no
    // special handling.
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (watched_.empty()) {
                changed_.wait(lock);
                continue;
            }
            const auto first = watched_.begin();
            if (Clock::now() < first->first) {
                // A copy: the entry may be gone (answerAll) before the wait
                // looks at its time again.
                const Clock::time_point until = first->first;
                changed_.wait_until(lock, until);
                continue;
            }
            // Null when the worker's task is done and has dropped the request; there is nobody
            // left to answer then.
            const std::shared_ptr<Pending> p = first->second.lock();
            watched_.erase(first);
            if (!p) continue;
            // The entry is already erased, so no iterator is held across the unlocked stretch, in
            // which watch() and answerAll() may change the map.
            lock.unlock();
            p->answer(errorResponse(
                {504, "deadline", QStringLiteral("the picture was not made within the time one picture may take")}));
            lock.lock();
        }
    }
};

// The answer of the HTTP layer's own refusals, as the service's others.
void errorBodyOf(Response& res) {
    static const std::map<int, std::pair<const char*, const char*>> kinds = {
        {400, {"bad_request", "the request is malformed"}},
        {404, {"not_found", "there is nothing at this address"}},
        {405, {"method_not_allowed", "this address does not take that method"}},
        {408, {"timeout", "the request did not arrive in time"}},
        {413, {"too_large", "the request is larger than this server takes"}},
        {414, {"too_long", "the address is too long"}},
        {431, {"headers_too_large", "the request's headers are too large"}},
        {500, {"internal", "the server failed"}},
        {501, {"not_implemented", "the method is not known"}},
        {503, {"busy", "the server is busy; try again in a moment"}},
        {505, {"bad_version", "the HTTP version is not served"}},
    };
    const auto it = kinds.find(res.status);
    if (it == kinds.end()) return;
    // The HTTP layer's own line, where it gave one, says more than the status.
    const QString said = QString::fromStdString(res.body).trimmed();
    const Response filled =
        errorResponse({res.status, it->second.first, said.isEmpty() ? QString::fromLatin1(it->second.second) : said});
    res.body = filled.body;
    for (const auto& [name, value] : filled.headers) res.setHeader(name, value);
}

class Service {
public:
    Service(const ServiceOptions& o, std::shared_ptr<const AssetCatalog> catalog)
        : options_(o), catalog_(std::move(catalog)), composer_(o.maxGifBytes), pool_(o.workers, o.workers * o.queuePerWorker) {
        limits_.maxUploadBytes = static_cast<qsizetype>(o.maxBodyBytes);
    }

    // The catalog as listed last; a request keeps the one it began with.
    std::shared_ptr<const AssetCatalog> catalog() const {
        const std::lock_guard lock(catalogMutex_);
        return catalog_;
    }

    // Gives freed memory back to the system while no picture is being
    // made: the heap would keep what large requests freed (their bodies,
    // their pictures) for as long as the process runs.
    void trimWhenIdle() {
        if (pool_.idle()) malloc_trim(0);
    }

    // Lists the asset folder again when it changed (or when `always`).
    void relist(bool always) {
        const auto now = catalog();
        if (!always && !now->stale()) return;
        auto fresh = std::make_shared<const AssetCatalog>(now->folder());
        std::cerr << "mugsmith-compose: assets listed again: " << fresh->assets().size() << " pictures\n";
        const std::lock_guard lock(catalogMutex_);
        catalog_ = std::move(fresh);
    }

    void addRoutes(http::HttpServer& server) {
        server.setLogName("mugsmith-compose");
        server.setErrorBody(errorBodyOf);
        server.route("/v1/health", [](const Request&, Response& res) {
            res = jsonResponse(200, QJsonObject{{"ok", true}});
        });
        server.route("/v1/version", [](const Request&, Response& res) {
            res = jsonResponse(200, QJsonObject{{"name", "mugsmith-compose"}, {"version", QString::fromLatin1(kVersion)}});
        });
        server.route("/v1/assets", [this](const Request& req, Response& res) {
            // A search's listing is tagged by its own bytes as the whole one is.
            const std::string q = req.param("q");
            if (q.size() > kMaxQueryBytes)
                res = errorResponse({400, "bad_query", QStringLiteral("q may be at most %1 bytes").arg(kMaxQueryBytes)});
            else if (q.empty())
                answerTagged(req, res, catalog()->listingJson(), "application/json; charset=utf-8");
            else
                answerTagged(req, res, catalog()->listingJson(QString::fromStdString(q)), "application/json; charset=utf-8");
        });
        server.routeDeferred("/v1/sheet", [this](Request& req, Reply reply) { sheet(req, std::move(reply)); });
        server.routeUnder("/v1/assets/", [this](const Request& req, Response& res) { asset(req, res); });
        server.routePostDeferred("/v1/compose", [this](Request& req, Reply reply) { compose(req, std::move(reply)); });
        server.routePostDeferred("/v1/faces", [this](Request& req, Reply reply) { findFaces(req, std::move(reply)); });
        page(server, "/", ":/web/index.html", "text/html; charset=utf-8");
        // The page's own address under /v1/, for a front door that sends
        // only /v1/ to the service.
        page(server, "/v1/page/", ":/web/index.html", "text/html; charset=utf-8");
        for (const QString& name : QDir(QStringLiteral(":/web")).entryList(QDir::Files)) {
            const char* type = name.endsWith(".js")    ? "text/javascript; charset=utf-8"
                               : name.endsWith(".css") ? "text/css; charset=utf-8"
                                                       : nullptr;
            if (type) page(server, "/v1/page/" + name.toStdString(), ":/web/" + name, type);
        }
    }

    // Requests still waiting are refused; pictures being made get `grace`
    // to be finished, then their requests are refused too. False when a
    // worker is still painting: the process should end without waiting.
    bool stop(std::chrono::milliseconds grace) {
        // The pool goes first so that pictures finished within the grace still reach their
        // clients. answerAll then refuses what is left; for a request answered meanwhile it does
        // nothing.
        const bool finished = pool_.stop(grace);
        watch_.answerAll(errorResponse({503, "busy", QStringLiteral("the server is stopping; try again")}));
        return finished;
    }

private:
    const ServiceOptions options_;
    mutable std::mutex catalogMutex_;
    std::shared_ptr<const AssetCatalog> catalog_;
    const Composer composer_;
    SceneLimits limits_;
    DeadlineWatch watch_;
    PhotoStore photos_;
    WorkerPool pool_;  // last: its threads use the rest

    void page(http::HttpServer& server, const std::string& path, const QString& resource, const std::string& type) {
        QFile f(resource);
        f.open(QIODevice::ReadOnly);
        const std::string content = f.readAll().toStdString();
        const QByteArray etag = tagOf(QByteArray::fromStdString(content));
        // Deflated once here: a third of the bytes for every browser (zlib's
        // format is what HTTP calls "deflate"; qCompress puts its length first).
        const std::string deflated = qCompress(QByteArray::fromStdString(content), 9).mid(4).toStdString();
        server.route(path, [content, deflated, type, etag](const Request& req, Response& res) {
            // Asked again on every visit, sent again only when it changed.
            res.setHeader("Cache-Control", "no-cache");
            res.setHeader("ETag", etag.toStdString());
            res.setHeader("Vary", "Accept-Encoding");
            res.setHeader("X-Content-Type-Options", "nosniff");
            if (matches(req.header("If-None-Match"), etag)) {
                res.status = 304;
                return;
            }
            if (acceptsDeflate(req.header("Accept-Encoding"))) {
                res.setContent(deflated, type);
                res.setHeader("Content-Encoding", "deflate");
                return;
            }
            res.setContent(content, type);
        });
    }

    void asset(const Request& req, Response& res) {
        // A client that escapes the whole id sends its slashes as %2F,
        // which routing keeps as sent.
        const std::string id = QString::fromStdString(req.path.substr(std::string_view("/v1/assets/").size()))
                                   .replace(QLatin1String("%2F"), QLatin1String("/"))
                                   .toStdString();
        const auto listed = catalog();
        const Asset* found = listed->find(id);
        if (!found) {
            res = errorResponse({404, "not_found", QStringLiteral("there is nothing at this address")});
            return;
        }
        const Asset& a = *found;
        int side = 0;
        if (const std::string size = req.param("size"); !size.empty()) {
            bool ok = false;
            const int asked = QString::fromStdString(size).toInt(&ok);
            if (!ok || asked < 1 || asked > 4096) {
                res = errorResponse({400, "bad_request", QStringLiteral("size must be a whole number from 1 to 4096")});
                return;
            }
            side = thumbnailSide(asked);
            // Never bigger than the picture itself.
            if (side >= std::max(a.width, a.height)) side = 0;
        }
        // Read before any answer, 304 included: a file changed since it was
        // listed is refused, never told unchanged under its old tag.
        const QByteArray bytes = listed->bytes(a);
        if (bytes.isEmpty()) {
            res = errorResponse({404, "unknown_asset", QStringLiteral("the asset changed or can no longer be read; list the assets again")});
            return;
        }
        QByteArray tag = '"' + a.digest.left(18).toBase64(QByteArray::Base64UrlEncoding);
        if (side) tag += '-' + QByteArray::number(side);
        const std::string etag = (tag + '"').toStdString();
        res.setHeader("ETag", etag);
        res.setHeader("Cache-Control", "public, max-age=3600");
        if (matches(req.header("If-None-Match"), QByteArray::fromStdString(etag))) {
            res.status = 304;
            return;
        }
        if (side) {
            Refusal refusal;
            const std::string thumb = thumbnail(a, bytes, side, refusal);
            if (thumb.empty()) {
                res = errorResponse(refusal);
                return;
            }
            res.setContent(thumb, "image/png");
            return;
        }
        res.setContent(bytes.toStdString(), a.type.toStdString());
    }

    // Thumbnails come in a few sides only, the largest kThumbnailSides'
    // last: each asset has at most that many, made once.
    static constexpr int kThumbnailSides[] = {32, 48, 64, 96, 128, 160, 192, 256};
    ThumbnailCache thumbnails_;

    static int thumbnailSide(int asked) {
        for (const int side : kThumbnailSides)
            if (side >= asked) return side;
        return kThumbnailSides[std::size(kThumbnailSides) - 1];
    }

    // The asset's first frame as a PNG at most `side` pixels on its longer
    // side; empty, and why in `refusal`, when it cannot be read or decoded
    // now. Its decoding counts against the budget of pictures being made,
    // as a scene's pictures do.
    std::string thumbnail(const Asset& a, const QByteArray& bytes, int side, Refusal& refusal) {
        // By content too: an asset listed again with new bytes gets new thumbnails.
        const ThumbnailCache::Key key(a.id + a.digest.toHex().toStdString(), side);
        if (std::optional<std::string> kept = thumbnails_.find(key)) return std::move(*kept);
        const memory::SceneScope decoding;
        if (const auto refused = reserveDecoding(bytes, QStringLiteral("the asset"))) {
            refusal = *refused;
            return {};
        }
        const QImage picture = decodePicture(bytes);
        if (picture.isNull()) {
            refusal = {404, "unknown_asset", QStringLiteral("the asset can no longer be read")};
            return {};
        }
        const QImage small = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        std::string png = pngBytes(small.convertToFormat(QImage::Format_ARGB32)).toStdString();
        thumbnails_.keep(key, png);
        return png;
    }

    // What a worker needs of a request, taken before it is queued: the
    // request is gone once answered.
    struct Taken {
        std::string body;
        std::string contentType;
        std::string ifNoneMatch;
        std::string query;  // a sheet's q
        std::string limit;  // and its limit
    };
    // A search is a few words, not a document.
    static constexpr size_t kMaxQueryBytes = 512;
    using Work = void (Service::*)(Pending&, Taken&);

    void compose(Request& req, Reply reply) { toWorker(req, std::move(reply), &Service::make); }
    void findFaces(Request& req, Reply reply) { toWorker(req, std::move(reply), &Service::faces); }
    void sheet(Request& req, Reply reply) { toWorker(req, std::move(reply), &Service::drawSheet); }

    // The bodies that match q as one picture of thumbnails and names.
    void drawSheet(Pending& pending, Taken& taken) {
        int limit = kMaxSheetTiles;
        if (!taken.limit.empty()) {
            bool ok = false;
            limit = QString::fromStdString(taken.limit).toInt(&ok);
            if (!ok || limit < 1) {
                pending.answer(errorResponse({400, "bad_query", QStringLiteral("limit must be a whole number from 1 to %1")
                                                                    .arg(kMaxSheetTiles)}));
                return;
            }
            limit = std::min(limit, kMaxSheetTiles);
        }
        if (taken.query.size() > kMaxQueryBytes) {
            pending.answer(errorResponse({400, "bad_query", QStringLiteral("q may be at most %1 bytes").arg(kMaxQueryBytes)}));
            return;
        }
        std::vector<SheetTile> tiles;
        const auto listed = catalog();
        for (const Asset* a : listed->search(QString::fromStdString(taken.query))) {
            if (int(tiles.size()) == limit) break;
            const AssetCatalog::BodyInfo* info = listed->bodyInfo(*a);
            tiles.push_back({info->facts.name, info->thumbnail});
        }
        if (tiles.empty()) {
            pending.answer(errorResponse({404, "no_match", QStringLiteral("no body matches every word of q")}));
            return;
        }
        const QByteArray jpeg = contactSheet(tiles);
        Response res;
        if (jpeg.isEmpty()) {
            res = errorResponse({422, "cannot_compose", QStringLiteral("the sheet could not be encoded")});
        } else {
            res.setContent(jpeg.toStdString(), "image/jpeg");
        }
        pending.answer(std::move(res));
    }

    // Queues `work` for the request, answered by it or by the deadline.
    // The body moves to the worker: a request of many megabytes is held once.
    void toWorker(Request& req, Reply reply, Work work) {
        auto pending = std::make_shared<Pending>(std::move(reply), Clock::now() + options_.deadline);
        auto taken = std::make_shared<Taken>(Taken{std::move(req.body), req.header("Content-Type"), req.header("If-None-Match"),
                                                   req.param("q"), req.param("limit")});
        watch_.watch(pending);
        const bool queued = pool_.tryPush(
            [this, pending, taken, work] {
                // Answered by the deadline (or the stop), the work stops
                // at its next step and the worker takes the next request.
                const cancellation::Scope scope(pending->answeredFlag());
                if (!pending->answered()) (this->*work)(*pending, *taken);
            },
            [pending] {
                pending->answer(errorResponse({503, "busy", QStringLiteral("the server is stopping; try again")}));
            });
        if (!queued)
            pending->answer(errorResponse({503, "busy", QStringLiteral("the server is busy; try again in a moment")}));
    }

    static Refusal refusalOf(const ComposeError& e) {
        switch (e.kind) {
        case ComposeErrorKind::BadScene: return {400, "bad_scene", e.message};
        case ComposeErrorKind::NotAPicture: return {415, "not_a_picture", e.message};
        case ComposeErrorKind::TooLarge: return {413, "too_large", e.message};
        case ComposeErrorKind::Busy: return {503, "busy", e.message};
        case ComposeErrorKind::MissingPicture:
        case ComposeErrorKind::CannotMake: break;
        }
        return {422, "cannot_compose", e.message};
    }

    // Makes the picture on a worker, unless the deadline answered first.
    void make(Pending& pending, Taken& taken) {
        const std::string& body = taken.body;
        const std::string& contentType = taken.contentType;
        const std::string& ifNoneMatch = taken.ifNoneMatch;
        Refusal refusal;
        auto refuse = [&] { pending.answer(errorResponse(refusal)); };
        const std::string type = mediaTypeOf(contentType);
        QByteArray json;
        std::map<std::string, std::string_view> parts;
        if (type == "application/json") {
            json = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
        } else if (const auto boundary = formBoundary(contentType)) {
            std::string why;
            const auto form = parseForm(body, *boundary, why);
            if (!form) {
                refusal = {400, "bad_form", QString::fromStdString(why)};
                return refuse();
            }
            for (const FormPart& p : *form) parts.emplace(p.name, p.content);
            const auto scene = parts.find("scene");
            if (scene == parts.end()) {
                refusal = {400, "bad_form", QStringLiteral("the form has no part \"scene\"")};
                return refuse();
            }
            json = QByteArray(scene->second.data(), static_cast<qsizetype>(scene->second.size()));
            parts.erase(scene);
        } else {
            refusal = {415, "unsupported_type", QStringLiteral("send the scene as application/json or multipart/form-data")};
            return refuse();
        }
        const auto listed = catalog();
        const auto request = readRequestScene(json, parts, *listed, limits_, kVersion, &photos_);
        // The scene holds what it needs of the body now.
        parts.clear();
        json = QByteArray();
        std::string().swap(taken.body);
        if (!request) {
            refusal = request.error();
            return refuse();
        }
        if (matches(ifNoneMatch, request->etag)) {
            Response res;
            res.status = 304;
            res.setHeader("ETag", request->etag.toStdString());
            pending.answer(std::move(res));
            return;
        }
        if (pending.answered()) return;
        const ComposedScene made = composer_.compose(request->scene, request.value());
        if (!made.ok()) {
            refusal = refusalOf(made.error());
            return refuse();
        }
        Response res;
        res.setContent(made->bytes.toStdString(), contentTypeOf(made->format));
        res.setHeader("ETag", request->etag.toStdString());
        if (!made->note.isEmpty()) res.setHeader("X-Mugsmith-Note", made->note.toStdString());
        res.setHeader("Cache-Control", "no-cache");
        pending.answer(std::move(res));
    }

    // Finds the faces in a photo sent as the body itself or as the form's
    // part "photo"; answers them as the command line prints them.
    void faces(Pending& pending, Taken& taken) {
        auto refuse = [&](const Refusal& refusal) { pending.answer(errorResponse(refusal)); };
        // A view of the body, which the request holds until answered: the
        // store keeps a copy of its own.
        QByteArray photo;
        auto view = [](std::string_view bytes) { return QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())); };
        if (const auto boundary = formBoundary(taken.contentType)) {
            std::string why;
            const auto form = parseForm(taken.body, *boundary, why);
            if (!form) return refuse({400, "bad_form", QString::fromStdString(why)});
            for (const FormPart& p : *form)
                if (p.name == "photo") photo = view(p.content);
            if (photo.isEmpty()) return refuse({400, "bad_form", QStringLiteral("the form has no part \"photo\"")});
        } else if (mediaTypeOf(taken.contentType) == "application/json") {
            return refuse({415, "unsupported_type",
                           QStringLiteral("send the photo itself (such as image/jpeg) or as the form part \"photo\"")});
        } else {
            photo = view(taken.body);
        }
        if (photo.isEmpty()) return refuse({400, "bad_request", QStringLiteral("no photo was sent")});
        if (photo.size() > limits_.maxUploadBytes)
            return refuse({413, "too_large", QStringLiteral("photo: a picture may have at most %1 MB").arg(limits_.maxUploadBytes >> 20)});
        // Its id names it only while it is kept: one the store could never
        // hold is refused before any work is done for it.
        if (!photos_.fits(static_cast<std::size_t>(photo.size())))
            return refuse({413, "too_large", QStringLiteral("photo: the service keeps photos of at most %1 MB")
                                                 .arg(photos_.capacityBytes() >> 20)});
        const memory::SceneScope photoMemory;
        if (const auto refused = reserveDecoding(photo, QStringLiteral("photo"))) return refuse(*refused);
        const FoundFaces found = findFacesInPhoto(photo);
        if (found.problem != PhotoProblem::None) {
            const bool tooLarge = found.problem == PhotoProblem::TooManyBytes;
            return refuse({tooLarge ? 413 : 415, tooLarge ? "too_large" : "not_a_picture",
                           QStringLiteral("photo: ") + photoProblemText(found.problem)});
        }
        Response res;
        res.setContent(facesAsJson(found.faces).toStdString() + "\n", "application/json; charset=utf-8");
        // Scenes may name the photo by this id for a while instead of
        // sending it again.
        res.setHeader("Photo-Id", photos_.keep(photo));
        pending.answer(std::move(res));
    }
};

}  // namespace

int runService(const ServiceOptions& given) {
    ServiceOptions o = given;
    memory::setBudget(static_cast<std::int64_t>(o.memoryBytes));
    // The kept glyph outlines within their share when it is the smaller.
    glyphoutlines::setByteLimit(std::min(glyphoutlines::byteLimit(), memory::shareOf(memory::Share::Glyphs)));
    // A body larger than all bodies together may hold could never be taken:
    // 413 at once, not 503 "try again" for ever.
    o.maxBodyBytes = std::min(o.maxBodyBytes, static_cast<std::size_t>(memory::shareOf(memory::Share::RequestBodies)));
    if (o.workers == 0) o.workers = std::max(1u, std::thread::hardware_concurrency());
    // SIGTERM, SIGINT and SIGHUP are taken by one thread of ours, never by
    // the others (every thread started from here inherits the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A picture's small buffers stay in the heap for the next one; those of
    // 4 MB and more (a canvas above 1024 x 1024, a big picture's pixels, a
    // GIF's frames) are mapped and given back when freed. Kept in each
    // worker's arena instead, they added up to 60 MB a worker above what
    // painting reserves: heavy scenes on four workers at a 256 MB budget
    // peaked at 265-332 MB then, 183-246 MB with these.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_ARENA_MAX, static_cast<int>(o.workers) + 2);

    auto catalog = std::make_shared<const AssetCatalog>(o.assets.isEmpty() ? QStringLiteral(":/starter") : o.assets);
    if (catalog->assets().empty()) std::cerr << "mugsmith-compose: no bodies or faces in the asset folder\n";
    if (catalog->skipped()) std::cerr << "mugsmith-compose: " << catalog->skipped() << " asset files are no pictures; left out\n";
    // A refused template leaves its body without slots of its own: said once.
    for (const QString& e : catalog->templateErrors())
        std::cerr << "mugsmith-compose: " << e.toStdString() << "; the body's face places are found in it\n";

    http::HttpLimits limits;
    limits.body = o.maxBodyBytes;
    limits.connections = o.maxConnections;
    limits.connectionsPerAddress = o.maxPerAddress;
    // Heads get the site's time; an upload of many megabytes goes on as long
    // as it keeps the bodies' minimum rate.
    limits.bufferedBodies = static_cast<std::size_t>(memory::shareOf(memory::Share::RequestBodies));
    // The HTTP workers only hand requests over; pictures are made by ours.
    http::HttpServer server(limits, 2);
    // Left to the process's end when a worker is still painting at stop.
    auto* service = new Service(o, std::move(catalog));
    service->addRoutes(server);
    const int port = server.bind(o.listen, o.port);
    if (port < 0) {
        std::cerr << "mugsmith-compose: cannot listen on " << o.listen << ":" << o.port << "\n";
        return 1;
    }
    std::printf("listening on %s:%d\n", o.listen.c_str(), port);
    std::fflush(stdout);

    bool finished = true;
    std::thread stopper([&] {
        // SIGHUP lists the assets again; so does a change of their folder,
        // looked for every second meanwhile.
        for (;;) {
            const timespec second{1, 0};
            const int sig = sigtimedwait(&stopSignals, nullptr, &second);
            if (sig == SIGTERM || sig == SIGINT) break;
            service->relist(sig == SIGHUP);
            service->trimWhenIdle();
        }
        // New clients go to another server at once; pictures being made
        // get the grace to be finished, the requests waiting are told 503.
        server.stopListening();
        finished = service->stop(o.grace);
        server.stop();
    });
    server.run();
    stopper.join();
    if (!finished) {
        // A picture still being made holds a thread of Qt's pool, which the
        // application's end would wait for: the process ends without it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    delete service;
    return 0;
}

}  // namespace service
