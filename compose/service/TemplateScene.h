#pragma once

#include "AssetCatalog.h"
#include "PictureSource.h"
#include "SceneDescription.h"
#include "faces/FaceRequest.h"

#include <QString>

#include <optional>

namespace service {

// The one-line form for a bot: a body chosen by its template (an asset id,
// a name, or words that its name, tags or category hold, the first match
// taken), a face cut from a photo into its first slot, in the template's
// style unless `styleGiven`, and the captions in the template's boxes.
// The body and photo go into `pictures`; nothing with `error` when no body
// matches or the photo cannot be read.
std::optional<SceneDescription> templateScene(const AssetCatalog& catalog, const QString& id, const QString& photo,
                                              FaceRequest face, bool styleGiven, MemoryPictures& pictures,
                                              QString& error);

}  // namespace service
