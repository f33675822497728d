// The canvas's picture handed over as a scene JSON and a scene JSON opened
// as the canvas's picture.
#include "assets/AssetState.h"
#include "canvas/CanvasController.h"
#include "canvas/CanvasState.h"
#include "canvas/CartoonBox.h"
#include "canvas/OwnPictures.h"
#include "faces/FaceRequest.h"
#include "platform/GifDecoder.h"
#include "platform/Limits.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"
#include "scene/SceneComposition.h"
#include "scene/SceneJson.h"

#include <map>

namespace fs = std::filesystem;

namespace {

// The files of the asset folders by their sizes, so that a picture's bytes
// are compared only with files of their own size.
class AssetFiles {
public:
    explicit AssetFiles(const fs::path& cache) : cache_(cache) {
        for (const char* kind : {"body", "face"}) {
            std::error_code ec;
            fs::recursive_directory_iterator it(cache / kind, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code fileError;
                if (it->is_symlink(fileError) || !it->is_regular_file(fileError)) continue;
                const auto size = it->file_size(fileError);
                if (!fileError) bySize_.emplace(size, it->path());
            }
        }
    }

    // The asset id ("face/开心/1.png") of a file holding `bytes`; empty for none.
    QString idOf(const QByteArray& bytes) const {
        const auto [first, last] = bySize_.equal_range(static_cast<std::uintmax_t>(bytes.size()));
        for (auto it = first; it != last; ++it) {
            if (readRegularFile(it->second.string(), bytes.size()) != bytes) continue;
            return QString::fromStdString(it->second.lexically_relative(cache_).generic_string());
        }
        return {};
    }

private:
    fs::path cache_;
    std::multimap<std::uintmax_t, fs::path> bySize_;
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
    fs::path path;
    switch (ref.kind) {
    case PictureRef::Kind::Data: return ref.bytes;
    case PictureRef::Kind::Part: return missing(QStringLiteral("a form's part is sent to the composer's service only"));
    case PictureRef::Kind::Upload: return missing(QStringLiteral("a photo sent before is kept by the composer's service only"));
    case PictureRef::Kind::Asset:
        if (!isAssetId(ref.name)) return missing(QStringLiteral("there is no asset \"%1\"").arg(ref.name));
        path = cache / ref.name.toStdString();
        break;
    case PictureRef::Kind::File:
        path = fs::path(ref.name.toStdString());
        if (path.is_relative()) path = folder / path;
        break;
    }
    QByteArray bytes = readRegularFile(path.string(), kMaxPictureFileBytes);
    if (bytes.isEmpty())
        return missing(QStringLiteral("\"%1\" is missing, not a file or larger than %2 MB")
                           .arg(ref.name)
                           .arg(kMaxPictureFileBytes >> 20));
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

SceneResult<int> CanvasController::openScene(const QByteArray& json, const fs::path& folder) {
    const SceneResult<Scene> read = readScene(json);
    if (!read) return read.error();
    const Scene& scene = *read;
    // Every picture is read first: a scene that cannot be opened changes
    // nothing.
    const std::vector<ScenePictureAt> laid = picturesOf(scene);
    std::vector<ReadyPicture> ready;
    for (const ScenePictureAt& at : laid) {
        SceneResult<ReadyPicture> picture = readyPicture(at, folder, assets_.cacheDir());
        if (!picture) return picture.error();
        ready.push_back(std::move(picture).value());
    }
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
