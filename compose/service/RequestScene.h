#pragma once

#include "platform/Limits.h"

#include "AssetCatalog.h"
#include "PictureSource.h"
#include "platform/Result.h"
#include "scene/Scene.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <string>
#include <string_view>

namespace service {

class PhotoStore;

// Why a request makes no picture: the HTTP status, a short code for
// programs and the message for people.
struct Refusal {
    int status = 400;
    std::string code;
    QString message;
};

// A scene as a request gives it: the composer's scene whose pictures are
// `{"asset": ID}`, `{"data": BASE64}`, `{"upload": ID}` (a photo sent
// before) or, in a form, `{"part": NAME}` (the last two taken in as their
// bytes). As a PictureSource it hands the composer
// the catalog's assets.
struct RequestScene : PictureSource {
    explicit RequestScene(const AssetCatalog& catalog) : catalog(&catalog) {}

    Scene scene;
    QByteArray etag;  // quoted, as the header carries it
    const AssetCatalog* catalog;
    // The digests of the scene's sent pictures, by where their bytes lie
    // (the scene's copies share them), taken once for the ETag.
    std::map<const char*, QString> digests;

    // Each picture is named by its content, so that equal pictures are
    // decoded once.
    QString versionOf(const PictureRef& ref) const override;
    PictureBytes read(const PictureRef& ref) const override;
    // An asset body's slots as the catalog knows them; others' as any
    // source finds them.
    std::vector<SlotTrack> slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const override;
};

// What a service lets one scene ask for.
struct SceneLimits {
    int maxSide = kMaxServiceOutputSide;      // output width and height
    int maxCaption = kMaxCaptionCharacters;  // characters per caption
    qsizetype maxUploadBytes = kMaxUploadBytes;
};

// Reads a JSON scene, looking assets up in `catalog`, parts up in `parts`
// (the form's other parts; empty for a JSON body) and photos sent before up
// in `photos` (`{"upload": ID}`; none when null). File names are refused:
// over HTTP a picture is an asset or sent data, never a path on the server.
// Each refusal names the scene's path of what it refuses. `version` goes
// into the ETag, so that another renderer's pictures are not taken for this
// one's.
Result<RequestScene, Refusal> readRequestScene(const QByteArray& json,
                                               const std::map<std::string, std::string_view>& parts,
                                               const AssetCatalog& catalog, const SceneLimits& limits,
                                               const QByteArray& version, PhotoStore* photos = nullptr);

}  // namespace service
