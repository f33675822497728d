#pragma once

#include "AssetCatalog.h"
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

// Why a request makes no picture: the HTTP status, a short code for
// programs and the message for people.
struct Refusal {
    int status = 400;
    std::string code;
    QString message;
};

// Where one picture of a scene comes from.
struct PictureSource {
    const Asset* asset = nullptr;  // one of the catalog's, or
    QByteArray upload;             // bytes sent with the request
    QString where;                 // "scene.faces[1]", for messages
};

// A scene as a request gives it: the composer's scene whose pictures are
// `{"asset": ID}`, `{"data": BASE64}` or, in a form, `{"part": NAME}`
// instead of files.
struct RequestScene {
    SceneDescription scene;
    std::vector<PictureSource> sources;  // the body first, then the faces
    QByteArray etag;                     // quoted, as the header carries it
};

// What a service lets one scene ask for.
struct SceneLimits {
    int maxSide = 2048;            // output width and height
    qsizetype maxUploadBytes = 20 * 1024 * 1024;
};

// Reads a JSON scene, looking assets up in `catalog` and parts up in
// `parts` (the form's other parts; empty for a JSON body). File names are
// refused: over HTTP a picture is an asset or sent data, never a path on
// the server. `version` goes into the ETag, so that another renderer's
// pictures are not taken for this one's.
std::optional<RequestScene> readRequestScene(const QByteArray& json, const std::map<std::string, std::string_view>& parts,
                                             const AssetCatalog& catalog, const SceneLimits& limits,
                                             const QByteArray& version, Refusal& refusal);

// The scene's pictures decoded (uploads by the project's decoder, within its
// limits), the body first; a refusal (415) when one is no picture.
std::optional<std::vector<QImage>> decodeSources(const RequestScene& request, const AssetCatalog& catalog,
                                                 Refusal& refusal);

}  // namespace service
