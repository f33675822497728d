#pragma once

#include "composition/BodyTemplate.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ConfinedPictures;

namespace service {

// One body or face the service offers. Its id is where it lies in the
// asset folder ("body/<category>/no face/1.png", "face/<category>/1.png"):
// readable, and the same on every server with the same folder. An id is
// only ever looked up in the catalog, never opened as a path.
struct Asset {
    std::string id;
    QString file;        // where the catalog reads it
    QString category;
    bool body = false;
    bool hasFace = false;  // a body that already has a face
    int width = 0;
    int height = 0;
    bool animated = false;
    QByteArray digest;   // of the file's bytes, for the pictures' ETags
    QByteArray type;     // its media type
};

// The bodies and faces of a folder in the program folder's cache/ layout
// (body/<category>/{no face,have face}/*, face/<category>/*; PNG, GIF and
// JPEG files), as they were when listed. Every file is opened through the
// folder without following a link at any step, as the command line's
// --pictures-dir opens its pictures, so a link inside the folder (to a
// file or a category) is never listed nor served. Read from any thread; a
// service lists the folder again when it changed and swaps catalogs.
class AssetCatalog {
public:
    // Lists `folder` (a resource folder such as ":/starter" works too).
    // Files the decoder refuses are left out; `skipped` counts them.
    explicit AssetCatalog(const QString& folder);
    ~AssetCatalog();
    AssetCatalog(const AssetCatalog&) = delete;
    AssetCatalog& operator=(const AssetCatalog&) = delete;

    const Asset* find(const std::string& id) const;
    const std::vector<Asset>& assets() const { return assets_; }
    int skipped() const { return skipped_; }
    const QString& folder() const { return folder_; }

    // The listing the page and bots read: {"bodies": [{"category",
    // "pictures": [...]}], "faces": [...]}; each body with its name, tags,
    // face slots and caption boxes. With `query`, only the bodies whose
    // name, tags or category hold every word of it (faces are all listed).
    const std::string& listingJson() const { return listing_; }
    std::string listingJson(const QString& query) const;

    // A body's name, tags, slots (from its template, else found in it) and
    // caption boxes, and its first frame as a thumbnail of at most
    // kThumbnailSide; null for a face.
    struct BodyInfo {
        BodyFacts facts;
        QImage thumbnail;
    };
    static constexpr int kThumbnailSide = 160;
    const BodyInfo* bodyInfo(const Asset& asset) const;
    // The bodies whose name, tags or category hold every word of `query`
    // (any case), in the listing's order.
    std::vector<const Asset*> search(const QString& query) const;
    // Template files refused while listing, one message each.
    const QStringList& templateErrors() const { return templateErrors_; }

    // The file's bytes as they were listed; empty when it cannot be read
    // any longer or holds other bytes now (then `stale` turns true).
    QByteArray bytes(const Asset& asset) const;
    // Whether the folder differs from what was listed: a file found
    // changed, or a folder of the layout changed (a file added, removed or
    // replaced).
    bool stale() const;

private:
    void learnBodies();
    std::vector<BodyInfo> bodies_;  // by the index of the asset, for bodies
    QStringList templateErrors_;
    QByteArray read(const Asset& asset) const;
    std::string folderStamps() const;
    std::string makeListing(const QString& query) const;

    QString folder_;
    std::unique_ptr<ConfinedPictures> confined_;  // null for a resource folder
    std::vector<Asset> assets_;  // bodies, then faces, by category and name
    std::map<std::string, size_t> byId_;
    std::string listing_;
    std::string stamps_;
    int skipped_ = 0;
    mutable std::atomic<bool> changed_{false};
};

}  // namespace service
