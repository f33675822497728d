/*
 * Turns a request's JSON into a scene the composer can draw, or into a refusal. The scene is
 * parsed and held to the limits, then each picture's source is resolved: sent bytes are brought
 * into the scene itself, while assets stay references into the catalog. The same pass feeds the
 * ETag and records digests, which versionOf later returns for the same bytes. The resulting
 * RequestScene points at the catalog it was read with, so the catalog must outlive it.
 */
#include "RequestScene.h"

#include "PhotoStore.h"
#include "scene/SceneJson.h"

#include <QCryptographicHash>

namespace service {

namespace {

Refusal refuse(int status, const char* code, const QString& message) { return Refusal{status, code, message}; }

// Takes the bytes of a picture's source in, as the request has them: an
// asset must be the catalog's, a part the form's, and nothing may be a file
// of the server. `where` is the source's path ("scene.faces[0].photo").
std::optional<Refusal> takeIn(PictureRef& ref, const QString& where,
                              const std::map<std::string, std::string_view>& parts, const AssetCatalog& catalog,
                              const SceneLimits& limits, PhotoStore* photos, QCryptographicHash& etag,
                              std::map<const char*, QString>& digests) {
    // Stays empty unless the source already comes with a digest; the hashing further down depends
    // on that.
    QByteArray digest;
    switch (ref.kind) {
    case PictureRef::Kind::File:
        return refuse(400, "bad_scene",
                      where + ": pictures are not read from the server's files; name an \"asset\" or send the "
                              "picture as \"data\"");
    case PictureRef::Kind::Asset: {
        const Asset* asset = catalog.find(ref.name.toStdString());
        if (!asset) return refuse(404, "unknown_asset", where + ".asset: there is no asset \"" + ref.name + "\"");
        // The asset's digest goes into the ETag as well as its name, so a changed file under the
        // same id gives another ETag. The reference is left as it is and its bytes are read later.
        etag.addData(asset->digest);
        return std::nullopt;
    }
    case PictureRef::Kind::Part: {
        const auto it = parts.find(ref.name.toStdString());
        if (it == parts.end())
            return refuse(400, "bad_scene", where + ".part: the form has no part \"" + ref.name + "\"");
        // Copies the bytes out of the form's body, so the scene does not depend on the request's
        // buffer. From here on a part is handled just like inline data, including the size check.
        ref = PictureRef{PictureRef::Kind::Data, {}, QByteArray(it->second.data(), qsizetype(it->second.size()))};
        if (ref.bytes.isEmpty()) return refuse(400, "bad_scene", where + ".part: the part is empty");
        break;
    }
    case PictureRef::Kind::Upload: {
        // With no store, each upload reference is answered as an unknown one.
        const std::optional<QByteArray> kept = photos ? photos->find(ref.name.toStdString()) : std::nullopt;
        if (!kept)
            return refuse(404, "unknown_upload",
                          where + ".upload: the photo is no longer kept here; send it again (POST /v1/faces)");
        // The id is the photo's digest: not hashed again on every change.
        digest = QByteArray::fromHex(ref.name.toLatin1());
        // The name is overwritten here, so the digest has to be taken from it first.
        ref = PictureRef{PictureRef::Kind::Data, {}, *kept};
        break;
    }
    case PictureRef::Kind::Data: break;
    }
    if (ref.bytes.size() > limits.maxUploadBytes)
        return refuse(413, "too_large",
                      where + QStringLiteral(": a picture may have at most %1 MB").arg(limits.maxUploadBytes >> 20));
    // Raw digest bytes, as fromHex gives for an upload, so one photo adds the same digest whether
    // it came as data, as a part or by id.
    if (digest.isEmpty()) digest = QCryptographicHash::hash(ref.bytes, QCryptographicHash::Sha256);
    etag.addData(digest);
    // The key is the buffer's address, not its content. It holds as long as the bytes stay shared
    // and unmodified; changing them would detach the buffer, and versionOf would no longer find
    // it.
    digests[ref.bytes.constData()] = QStringLiteral("sha256:") + QString::fromLatin1(digest.toHex());
    return std::nullopt;
}

}  // namespace

Result<RequestScene, Refusal> readRequestScene(const QByteArray& json,
                                               const std::map<std::string, std::string_view>& parts,
                                               const AssetCatalog& catalog, const SceneLimits& limits,
                                               const QByteArray& version, PhotoStore* photos) {
    SceneResult<Scene> read = readScene(json);
    if (!read) return refuse(400, "bad_scene", read.error().message);
    RequestScene request(catalog);
    request.scene = std::move(read).value();
    Scene& scene = request.scene;
    if (!scene.output.isEmpty())
        return refuse(400, "bad_scene", QStringLiteral("scene.output: the picture is the answer; no file is written"));
    const std::pair<std::optional<SceneCaption>*, const char*> captions[] = {{&scene.top, "top"}, {&scene.bottom, "bottom"}};
    for (const auto& [caption, name] : captions) {
        // Counts code points, not UTF-16 units: an emoji outside the basic plane counts as 1 here,
        // where QString::size() would say 2.
        if (*caption && (*caption)->text.toUcs4().size() > limits.maxCaption)
            return refuse(400, "bad_scene",
                          QStringLiteral("scene.%1.text: at most %2 characters").arg(QLatin1String(name)).arg(limits.maxCaption));
    }
    if (scene.size.width() > limits.maxSide || scene.size.height() > limits.maxSide)
        return refuse(400, "bad_scene",
                      QStringLiteral("scene: its size must be from 1 to %1 on each side").arg(limits.maxSide));
    // Equal scenes with equal pictures (the scene as written again, each
    // picture's content) make equal pictures.
    QCryptographicHash etag(QCryptographicHash::Sha256);
    // The version comes first and ends with a newline, which keeps it apart from the digests that
    // follow.
    etag.addData(version);
    etag.addData(QByteArrayView("\n"));
    std::vector<ScenePicture*> pictures;
    // Body first, then faces: the index is shared with the paths from picturesOf, so both must
    // list pictures in the same order. The pointers go into scene.faces, which must not grow while
    // they are in use.
    if (scene.body) pictures.push_back(&*scene.body);
    for (ScenePicture& f : scene.faces) pictures.push_back(&f);
    const std::vector<ScenePictureAt> paths = picturesOf(scene);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QString where = paths[i].path + (pictures[i]->fromPhoto ? ".photo" : "");
        if (auto refusal = takeIn(pictures[i]->source, where, parts, catalog, limits, photos, etag, request.digests))
            return *refusal;
    }
    // The pictures' bytes are in the hash already: the scene is hashed
    // without them.
    Scene named = scene;
    if (named.body) named.body->source.bytes.clear();
    for (ScenePicture& f : named.faces) f.source.bytes.clear();
    etag.addData(writeScene(named));
    // 18 bytes are 144 bits, which is exactly 24 base64 characters with no padding. The URL-safe
    // alphabet and the quotes make it ready for the header.
    request.etag = '"' + etag.result().left(18).toBase64(QByteArray::Base64UrlEncoding) + '"';
    return request;
}

std::vector<SlotTrack> RequestScene::slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const {
    // Falls back to searching the frames for sent pictures, and also for an asset the catalog has
    // no body facts for.
    if (ref.kind == PictureRef::Kind::Asset)
        if (const Asset* asset = catalog->find(ref.name.toStdString()))
            if (const AssetCatalog::BodyInfo* info = catalog->bodyInfo(*asset)) return info->facts.faceSlots;
    return findSlotTracks(frames);
}

QString RequestScene::versionOf(const PictureRef& ref) const {
    if (ref.kind == PictureRef::Kind::Data) {
        // Looks up by address, so only bytes still sharing the buffer that takeIn saw have a
        // version; others get an empty string.
        const auto it = digests.find(ref.bytes.constData());
        return it == digests.end() ? QString() : it->second;
    }
    if (ref.kind != PictureRef::Kind::Asset) return {};
    const Asset* asset = catalog->find(ref.name.toStdString());
    return asset ? QStringLiteral("asset:") + QString::fromLatin1(asset->digest.toHex()) : QString();
}

PictureBytes RequestScene::read(const PictureRef& ref) const {
    if (ref.kind != PictureRef::Kind::Asset) return PictureSource::read(ref);
    const Asset* asset = catalog->find(ref.name.toStdString());
    PictureBytes got{asset ? catalog->bytes(*asset) : QByteArray(), {}};
    // An asset missing from the catalog and one whose bytes come back empty end in the same error.
    if (got.bytes.isEmpty()) got.error = nameOf(ref) + " can no longer be read";
    return got;
}

}  // namespace service
