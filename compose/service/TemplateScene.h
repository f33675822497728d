#pragma once

#include "AssetCatalog.h"
#include "PictureSource.h"
#include "faces/FaceRequest.h"
#include "scene/Scene.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace service {

// The one-line form for a bot: a body chosen by its template (an asset id,
// a name, or words that its name, tags or category hold, the first match
// taken), a face cut from a photo into its first slot, in the template's
// style unless `styleGiven`, and the captions in the template's boxes.
// Nothing, with `error`, when no body matches.
std::optional<Scene> templateScene(const AssetCatalog& catalog, const QString& id, const QString& photo, FaceRequest face,
                                   bool styleGiven, QString& error);

// The pictures of such a scene: its body (an asset) from the catalog, with
// the slots the catalog knows, and files (the photo, faces given by hand)
// from `base`.
class TemplatePictures : public FolderPictures {
public:
    TemplatePictures(const AssetCatalog& catalog, std::filesystem::path base)
        : FolderPictures(std::move(base)), catalog_(catalog) {}
    QString versionOf(const PictureRef& ref) const override;
    PictureBytes read(const PictureRef& ref) const override;
    std::vector<SlotTrack> slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const override;

private:
    const AssetCatalog& catalog_;
};

}  // namespace service
