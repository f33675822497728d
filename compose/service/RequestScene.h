#pragma once

#include "platform/Limits.h"

#include "AssetCatalog.h"
#include "PictureSource.h"
#include "SceneDescription.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

class PhotoStore;

// Why a request makes no picture: the HTTP status, a short code for
// programs and the message for people.
struct Refusal {
    int status = 400;
    std::string code;
    QString message;
};

// Where one picture of a scene comes from.
struct PictureSourceOfRequest {
    const Asset* asset = nullptr;  // one of the catalog's, or
    QByteArray upload;             // bytes sent with the request
    QString where;                 // "scene.faces[1]", for messages
    QString name;                  // the scene's file name for it: "sha256:" and its content's digest
};

// A scene as a request gives it: the composer's scene whose pictures are
// `{"asset": ID}`, `{"data": BASE64}` or, in a form, `{"part": NAME}`
// instead of files. As a PictureSource it hands the composer those
// pictures by the names the scene now gives them, which say what they
// hold, so that the composer decodes each content once.
struct RequestScene : PictureSource {
    RequestScene(const AssetCatalog& catalog) : catalog(&catalog) {}

    SceneDescription scene;
    std::vector<PictureSourceOfRequest> sources;  // the body first, then the faces
    QByteArray etag;                              // quoted, as the header carries it
    const AssetCatalog* catalog;

    QString versionOf(const QString& name) const override { return name; }
    PictureBytes read(const QString& name) const override;
    // The message with each picture's name replaced by where the scene has it.
    QString inWords(QString message) const;
};

// What a service lets one scene ask for.
struct SceneLimits {
    int maxSide = kMaxServiceOutputSide;      // output width and height
    int maxCaption = kMaxCaptionCharacters;  // characters per caption
    qsizetype maxUploadBytes = kMaxUploadBytes;
};

// Reads a JSON scene, looking assets up in `catalog` and parts up in
// `parts` (the form's other parts; empty for a JSON body) and photos sent
// before up in `photos` (`{"upload": ID}`; none when null). File names are
// refused: over HTTP a picture is an asset or sent data, never a path on
// the server. `version` goes into the ETag, so that another renderer's
// pictures are not taken for this one's.
std::optional<RequestScene> readRequestScene(const QByteArray& json, const std::map<std::string, std::string_view>& parts,
                                             const AssetCatalog& catalog, const SceneLimits& limits,
                                             const QByteArray& version, Refusal& refusal,
                                             PhotoStore* photos = nullptr);

}  // namespace service
