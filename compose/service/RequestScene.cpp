#include "RequestScene.h"

#include "PhotoStore.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace service {

namespace {

Refusal refuse(int status, const char* code, const QString& message) { return Refusal{status, code, message}; }

QString hex(const QByteArray& digest) { return QString::fromLatin1(digest.toHex()); }

// Takes the picture's bytes (an "asset", "data" or a form's "part") out of
// `o` and names them in `source`.
bool takeBytes(QJsonObject& o, const QString& where, const std::map<std::string, std::string_view>& parts,
               const AssetCatalog& catalog, const SceneLimits& limits, PhotoStore* photos, PictureSourceOfRequest& source,
               Refusal& refusal) {
    int given = 0;
    for (const char* key : {"asset", "data", "part", "upload"}) given += o.contains(QLatin1String(key)) ? 1 : 0;
    if (given != 1) {
        refusal = refuse(400, "bad_scene", where + ": give one of \"asset\", \"data\", \"part\" or \"upload\"");
        return false;
    }
    source.where = where;
    auto text = [&](const char* key, QString& out) {
        const QJsonValue v = o.take(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) {
            out = v.toString();
            return true;
        }
        refusal = refuse(400, "bad_scene", where + "." + key + ": must be a non-empty string");
        return false;
    };
    QString value;
    QByteArray digest;
    if (o.contains("asset")) {
        if (!text("asset", value)) return false;
        source.asset = catalog.find(value.toStdString());
        if (!source.asset) {
            refusal = refuse(404, "unknown_asset", where + ".asset: there is no asset \"" + value + "\"");
            return false;
        }
        digest = source.asset->digest;
    } else {
        if (o.contains("upload")) {
            if (!text("upload", value)) return false;
            const std::optional<QByteArray> kept = photos ? photos->find(value.toStdString()) : std::nullopt;
            if (!kept) {
                refusal = refuse(404, "unknown_upload",
                                 where + ".upload: the photo is no longer kept here; send it again (POST /v1/faces)");
                return false;
            }
            source.upload = *kept;
            // The id is the photo's digest: not hashed again on every change.
            digest = QByteArray::fromHex(value.toLatin1());
        } else if (o.contains("data")) {
            if (!text("data", value)) return false;
            auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty()) {
                refusal = refuse(400, "bad_scene", where + ".data: is not base64");
                return false;
            }
            source.upload = std::move(decoded.decoded);
        } else {
            if (!text("part", value)) return false;
            const auto it = parts.find(value.toStdString());
            if (it == parts.end()) {
                refusal = refuse(400, "bad_scene", where + ".part: the form has no part \"" + value + "\"");
                return false;
            }
            source.upload = QByteArray(it->second.data(), static_cast<qsizetype>(it->second.size()));
        }
        if (source.upload.size() > limits.maxUploadBytes) {
            refusal = refuse(413, "too_large",
                             where + QStringLiteral(": a picture may have at most %1 MB").arg(limits.maxUploadBytes >> 20));
            return false;
        }
        if (digest.isEmpty()) digest = QCryptographicHash::hash(source.upload, QCryptographicHash::Sha256);
    }
    source.name = "sha256:" + hex(digest);
    return true;
}

// Takes the picture's source out of `o` and puts a file name standing for
// its content in its place, so that the composer's reader checks the rest
// and the normalised scene names each picture by what it holds. A face cut
// out of a photo names its photo as a picture is named.
bool takeSource(QJsonObject& o, const QString& where, const std::map<std::string, std::string_view>& parts,
                const AssetCatalog& catalog, const SceneLimits& limits, PhotoStore* photos, PictureSourceOfRequest& source,
                Refusal& refusal) {
    if (o.contains("file")) {
        refusal = refuse(400, "bad_scene",
                         where + ".file: pictures are not read from the server's files; name an \"asset\" or send the "
                                 "picture as \"data\"");
        return false;
    }
    if (o.contains("photo")) {
        const QString at = where + ".photo";
        if (!o.value("photo").isObject()) {
            refusal = refuse(400, "bad_scene", at + ": must be an object with \"data\", \"part\", \"upload\" or \"asset\"");
            return false;
        }
        QJsonObject photo = o.value("photo").toObject();
        if (!takeBytes(photo, at, parts, catalog, limits, photos, source, refusal)) return false;
        if (!photo.isEmpty()) {
            refusal = refuse(400, "bad_scene", at + ": unknown key \"" + photo.keys().first() + "\"");
            return false;
        }
        o.insert("photo", source.name);
        return true;
    }
    if (!takeBytes(o, where, parts, catalog, limits, photos, source, refusal)) return false;
    o.insert("file", source.name);
    return true;
}

}  // namespace

std::optional<RequestScene> readRequestScene(const QByteArray& json, const std::map<std::string, std::string_view>& parts,
                                             const AssetCatalog& catalog, const SceneLimits& limits,
                                             const QByteArray& version, Refusal& refusal, PhotoStore* photos) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        refusal = refuse(400, "bad_scene",
                         QStringLiteral("malformed JSON at byte %1: %2").arg(parseError.offset).arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        refusal = refuse(400, "bad_scene", QStringLiteral("the scene must be a JSON object"));
        return std::nullopt;
    }
    QJsonObject o = doc.object();
    if (o.contains("output")) {
        refusal = refuse(400, "bad_scene", QStringLiteral("scene.output: the picture is the answer; no file is written"));
        return std::nullopt;
    }
    RequestScene request(catalog);
    if (o.value("body").isObject()) {
        QJsonObject body = o.value("body").toObject();
        PictureSourceOfRequest source;
        if (!takeSource(body, "scene.body", parts, catalog, limits, photos, source, refusal)) return std::nullopt;
        request.sources.push_back(std::move(source));
        o.insert("body", body);
    }
    if (o.value("faces").isArray()) {
        QJsonArray faces = o.value("faces").toArray();
        for (qsizetype i = 0; i < faces.size(); ++i) {
            if (!faces[i].isObject()) continue;  // the composer's reader says what is wrong
            QJsonObject face = faces[i].toObject();
            PictureSourceOfRequest source;
            if (!takeSource(face, QStringLiteral("scene.faces[%1]").arg(i), parts, catalog, limits, photos, source, refusal))
                return std::nullopt;
            request.sources.push_back(std::move(source));
            faces[i] = face;
        }
        o.insert("faces", faces);
    }
    const QByteArray normalised = QJsonDocument(o).toJson(QJsonDocument::Compact);
    QString error;
    if (!parseScene(normalised, request.scene, error)) {
        refusal = refuse(400, "bad_scene", error);
        return std::nullopt;
    }
    for (const auto* c : {&request.scene.top, &request.scene.bottom}) {
        if (*c && (*c)->text.toUcs4().size() > limits.maxCaption) {
            refusal = refuse(400, "bad_scene",
                             QStringLiteral("scene.%1.text: at most %2 characters")
                                 .arg(c == &request.scene.top ? "top" : "bottom")
                                 .arg(limits.maxCaption));
            return std::nullopt;
        }
    }
    const QSize size = request.scene.size;
    if (size.width() > limits.maxSide || size.height() > limits.maxSide) {
        refusal = refuse(400, "bad_scene", QStringLiteral("size must be from 1 to %1 on each side").arg(limits.maxSide));
        return std::nullopt;
    }
    // Equal normalised scenes (the JSON with sorted keys, each picture named
    // by its content) make equal pictures.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(version);
    hash.addData(QByteArrayView("\n"));
    hash.addData(normalised);
    request.etag = '"' + hash.result().left(18).toBase64(QByteArray::Base64UrlEncoding) + '"';
    return request;
}

PictureBytes RequestScene::read(const QString& name) const {
    for (const PictureSourceOfRequest& s : sources) {
        if (s.name != name) continue;
        if (!s.asset) return {s.upload, {}};
        PictureBytes got{catalog->bytes(*s.asset), {}};
        if (got.bytes.isEmpty()) got.error = s.where + ": the asset can no longer be read";
        return got;
    }
    return {{}, QStringLiteral("picture \"%1\" was not sent").arg(name)};
}

QString RequestScene::inWords(QString message) const {
    for (const PictureSourceOfRequest& s : sources) {
        message.replace("picture \"" + s.name + "\"", s.where);
        message.replace("photo \"" + s.name + "\"", s.where);
    }
    return message;
}

}  // namespace service
