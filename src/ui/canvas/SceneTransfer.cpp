// The canvas's picture handed over as a scene JSON and a scene JSON opened
// as the canvas's picture.
#include "assets/AssetState.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasState.h"
#include "canvas/CartoonBox.h"
#include "canvas/OwnPictures.h"
#include "faces/FaceRequest.h"
#include "platform/AssetFolder.h"
#include "platform/Cancellation.h"
#include "platform/GifDecoder.h"
#include "platform/Limits.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"
#include "scene/SceneComposition.h"
#include "scene/SceneJson.h"

#include <atomic>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The pictures of the asset folders, as their lists show them, by their
// sizes, so that a picture's bytes are compared only with files of their
// own size.
class AssetFiles {
public:
    explicit AssetFiles(const fs::path& cache) : folder_(cache) {
        const auto add = [&](const std::string& below) {
            for (const std::string& name : folder_.pictures(below)) {
                const std::string id = below + "/" + name;
                std::error_code ec;
                const auto size = fs::file_size(cache / id, ec);
                if (!ec) bySize_.emplace(size, id);
            }
        };
        for (const std::string& category : folder_.subfolders("body"))
            for (const char* kind : {"no face", "have face"}) add("body/" + category + "/" + kind);
        for (const std::string& category : folder_.subfolders("face")) add("face/" + category);
    }

    // The asset id ("face/开心/1.png") of a file holding `bytes`; empty for none.
    QString idOf(const QByteArray& bytes) const {
        const auto [first, last] = bySize_.equal_range(static_cast<std::uintmax_t>(bytes.size()));
        for (auto it = first; it != last; ++it)
            if (folder_.readPicture(it->second) == bytes) return QString::fromStdString(it->second);
        return {};
    }

private:
    AssetFolder folder_;
    std::multimap<std::uintmax_t, std::string> bySize_;
};

// An asset id names a file below the asset folders, never above them.
bool isAssetId(const QString& id) {
    const fs::path p(id.toStdString());
    if (p.is_absolute() || id.contains('\\')) return false;
    for (const fs::path& part : p)
        if (part == "..") return false;
    const QString kind = id.section('/', 0, 0);
    return kind == "body" || kind == "face";
}

SceneResult<QByteArray> bytesOf(const PictureRef& ref, const QString& where, const fs::path& folder,
                                const fs::path& cache) {
    const auto missing = [&](const QString& why) { return ComposeError{ComposeErrorKind::MissingPicture, where + ": " + why}; };
    const auto unread = [&](std::int64_t bound) {
        return missing(QStringLiteral("\"%1\" is missing, not a file or larger than %2 MB").arg(ref.name).arg(megabytesOf(bound)));
    };
    fs::path path;
    switch (ref.kind) {
    case PictureRef::Kind::Data: return ref.bytes;
    case PictureRef::Kind::Part: return missing(QStringLiteral("a form's part is sent to the composer's service only"));
    case PictureRef::Kind::Upload: return missing(QStringLiteral("a photo sent before is kept by the composer's service only"));
    case PictureRef::Kind::Asset: {
        if (!isAssetId(ref.name)) return missing(QStringLiteral("there is no asset \"%1\"").arg(ref.name));
        // As the lists read it: no link on the way, a picture of theirs.
        QByteArray bytes = AssetFolder(cache).readPicture(ref.name.toStdString());
        if (bytes.isEmpty()) return unread(kMaxAssetPictureBytes);
        return bytes;
    }
    case PictureRef::Kind::File:
        path = fs::path(ref.name.toStdString());
        if (path.is_relative()) path = folder / path;
        break;
    }
    QByteArray bytes = readRegularFile(path.string(), kMaxPictureFileBytes);
    if (bytes.isEmpty()) return unread(kMaxPictureFileBytes);
    return bytes;
}

// What a scene's picture shows once read: its bytes as the box takes them,
// or the face cut out of its photo.
struct ReadyPicture {
    QByteArray bytes;
    QImage face;
};

SceneResult<ReadyPicture> readyPicture(const ScenePictureAt& at, const fs::path& folder, const fs::path& cache) {
    const ScenePicture& p = *at.picture;
    const QString where = at.path + (p.fromPhoto ? ".photo" : "");
    SceneResult<QByteArray> bytes = bytesOf(p.source, where, folder, cache);
    if (!bytes) return bytes.error();
    if (p.fromPhoto) {
        const MadeFace made = makeFaceFromPhoto(*bytes, *p.fromPhoto);
        if (made.face.isNull())
            return ComposeError{made.problem == FaceProblem::Photo ? ComposeErrorKind::NotAPicture : ComposeErrorKind::BadScene,
                                where + ": " + made.message()};
        return ReadyPicture{{}, made.face.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    }
    const bool picture = gif::isGif(*bytes) ? gif::inspect(*bytes).refusal.isEmpty() : !decodePicture(*bytes).isNull();
    if (!picture)
        return ComposeError{ComposeErrorKind::NotAPicture,
                            where + QStringLiteral(": is no picture the decoder accepts (or beyond its size limits)")};
    return ReadyPicture{std::move(bytes).value(), {}};
}

}  // namespace

QByteArray CanvasController::sceneJson() const {
    const AssetFiles assets(assets_.cacheDir());
    const Composition& composition = box_->composition();
    Scene scene = sceneOf(composition, [&](const PlacedPicture& p) {
        if (p.origin().isEmpty()) return PictureRef{PictureRef::Kind::Data, {}, pngBytes(p.source())};
        const QString id = assets.idOf(p.origin());
        if (!id.isEmpty()) return PictureRef{PictureRef::Kind::Asset, id, {}};
        return PictureRef{PictureRef::Kind::Data, {}, p.origin()};
    });
    if (composition.moves()) scene.format = OutputFormat::Gif;
    return writeScene(scene, true);
}

// A scene read, its pictures ready to be shown. Made on a worker and never
// moved: `laid` points into `scene`.
struct PreparedScene {
    Scene scene;
    std::vector<ScenePictureAt> laid;
    std::vector<ReadyPicture> ready;
};

namespace {

// Everything of opening a scene that may take long (reading its files,
// cutting faces out of photos), with no widget touched: run on a worker.
SceneResult<std::shared_ptr<const PreparedScene>> prepareScene(const QByteArray& json, const fs::path& folder,
                                                                const fs::path& cache) {
    SceneResult<Scene> read = readScene(json);
    if (!read) return read.error();
    auto prepared = std::make_shared<PreparedScene>();
    prepared->scene = std::move(read).value();
    prepared->laid = picturesOf(prepared->scene);
    for (const ScenePictureAt& at : prepared->laid) {
        if (cancellation::requested()) break;  // superseded: the result goes unused
        SceneResult<ReadyPicture> picture = readyPicture(at, folder, cache);
        if (!picture) return picture.error();
        prepared->ready.push_back(std::move(picture).value());
    }
    return std::shared_ptr<const PreparedScene>(std::move(prepared));
}

}  // namespace

void CanvasController::openScene(const QByteArray& json, const fs::path& folder, SceneShowing showing) {
    const unsigned asked = ++scenesAsked_;
    // The scene under way, if any, is given up: its worker stops at its next
    // step instead of cutting faces no one will see.
    if (sceneGivenUp_) *sceneGivenUp_ = true;
    sceneGivenUp_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<CanvasController> self(this);
    startWorker([json, folder, cache = assets_.cacheDir(), asked, self, givenUp = sceneGivenUp_,
                 showing = std::move(showing)]() mutable {
        const cancellation::Scope scope(*givenUp);
        auto prepared = std::make_shared<SceneResult<std::shared_ptr<const PreparedScene>>>(
            prepareScene(json, folder, cache));
        if (*givenUp) return;
        postToUi([prepared, asked, self, showing = std::move(showing)] {
            // The canvas closed, or a newer scene was asked for meanwhile.
            if (!self || self->scenesAsked_ != asked) return;
            SceneResult<int> shown = *prepared ? SceneResult<int>(0) : SceneResult<int>(prepared->error());
            if (*prepared) {
                if (showing.before) showing.before();
                shown = self->showScene(***prepared);
            }
            if (showing.after) showing.after(shown);
            if (self) emit self->sceneSettled(shown.ok());
        });
    });
}

int CanvasController::showScene(const PreparedScene& prepared) {
    const Scene& scene = prepared.scene;
    const std::vector<ScenePictureAt>& laid = prepared.laid;
    const std::vector<ReadyPicture>& ready = prepared.ready;
    // All of it in this turn of the event loop: one step of undo.
    ShowHandleDots(false);
    s_.SelectedObjectId = s_.TargetObjectId = s_.HandleOwnerId = 0;
    Composition& composition = box_->composition();
    std::vector<int> doomed;
    for (const auto& [id, picture] : composition.pictures()) doomed.push_back(id);
    for (int id : doomed) box_->destroyObject(id);
    for (size_t i = 0; i < laid.size(); ++i) {
        const int id = createPictureObject();
        if (!ready[i].face.isNull()) composition.setPictureSource(id, ready[i].face);
        else box_->setPicture(id, ready[i].bytes);
        PlacedPicture placed = *composition.picture(id);
        place(placed, placementOf(*laid[i].picture));
        composition.putPicture(id, placed);
        // The scene's body is the canvas's, which clearing keeps.
        if (i == 0) s_.BodyObjectId = scene.body ? id : 0;
    }
    if (laid.empty()) s_.BodyObjectId = 0;
    putCaptions(composition, scene);
    RefreshLayerList();
    return static_cast<int>(laid.size());
}
