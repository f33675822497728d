/*
 * Reads a folder of pictures, laid out as body/category/no face or have face and face/category,
 * into an in-memory catalog that can be searched and served as JSON. The constructor does the work
 * in a fixed order: folder stamps, assets, facts about bodies, then the full listing. Lookups
 * afterwards hand out pointers into assets_, and bodies_ runs parallel to it by index, so neither
 * vector may be reordered or resized once filled. Bytes are not kept but read again on request and
 * checked against the digest taken at listing. stale() reports when a folder on disk no longer
 * matches what was listed.
 */
#include "AssetCatalog.h"

#include "PictureSource.h"
#include "platform/AssetFolder.h"
#include "platform/GifDecoder.h"
#include "platform/Limits.h"
#include "platform/NaturalOrder.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <sys/stat.h>

namespace service {

namespace {

// The categories (`folders`) or pictures of `below` in `folder`, as the
// window's lists take them (platform/AssetFolder.h); `confined` is null for
// a resource folder, which holds no links.
QStringList listedEntries(const QString& folder, const AssetFolder* confined, const QString& below, bool folders) {
    QStringList names;
    if (confined) {
        const std::string rel = below.toStdString();
        for (const std::string& name : folders ? confined->subfolders(rel) : confined->pictures(rel))
            names << QString::fromStdString(name);
        return names;
    }
    // Hidden entries are asked for so that the name checks alone decide what is listed. Pictures
    // over the size limit are left out here, before anything reads them.
    const QDir dir(folder + QLatin1Char('/') + below);
    for (const QFileInfo& e : dir.entryInfoList((folders ? QDir::Dirs : QDir::Files) | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const std::string name = e.fileName().toStdString();
        if (folders ? isAssetFolderName(name) : (isAssetPictureName(name) && e.size() <= kMaxAssetPictureBytes))
            names << e.fileName();
    }
    return naturallySorted(names);
}

// The folders of the layout below `folder`, as their listing finds them.
QStringList layoutFolders(const QString& folder, const AssetFolder* confined) {
    // The fixed folders are named whether or not they exist; folderStamps() passes over the
    // missing ones. The parents are included so that a new category, or a new "no face" folder
    // inside one, shows as a change of its parent's time.
    QStringList dirs{folder, folder + "/body", folder + "/face"};
    for (const QString& category : listedEntries(folder, confined, "body", true)) {
        dirs << folder + "/body/" + category << folder + "/body/" + category + "/no face"
             << folder + "/body/" + category + "/have face";
    }
    for (const QString& category : listedEntries(folder, confined, "face", true)) dirs << folder + "/face/" + category;
    return dirs;
}

// Empty bytes are the only sign of failure: a file that won't open, one over the limit and one
// with nothing in it all look the same to the caller.
QByteArray readAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxAssetPictureBytes) return {};
    return f.read(kMaxAssetPictureBytes);
}

// Goes by the leading bytes, not the file name, so a PNG named .jpg is still image/png. An empty
// result makes the constructor skip the picture.
QByteArray mediaType(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG")) return "image/png";
    if (bytes.startsWith("GIF8")) return "image/gif";
    if (bytes.startsWith("\xff\xd8")) return "image/jpeg";
    return {};
}

}  // namespace

AssetCatalog::AssetCatalog(const QString& folder) : folder_(folder) {
    if (!folder.startsWith(QLatin1String(":/")))
        confined_ = std::make_unique<ConfinedPictures>(std::filesystem::path(folder.toStdString()), kMaxAssetPictureBytes);
    // Taken before the folders are listed: a file added while the listing runs then leaves stamps_
    // out of date, and stale() notices it. Stamps taken afterwards would hide that change.
    stamps_ = folderStamps();
    const AssetFolder* listing = confined_ ? &confined_->folder() : nullptr;
    auto add = [&](const QString& relDir, const QString& category, bool body, bool hasFace) {
        for (const QString& name : listedEntries(folder, listing, relDir, false)) {
            Asset a;
            a.file = folder + QLatin1Char('/') + relDir + QLatin1Char('/') + name;
            a.id = (relDir + "/" + name).toStdString();
            a.category = category;
            a.body = body;
            a.hasFace = hasFace;
            // read() needs both id and file, so they are set above: the id is the path within a
            // confined folder, and file is the full path for a resource.
            const QByteArray bytes = read(a);
            a.type = mediaType(bytes);
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            // The frame count as the composer's own GIF reader sees it.
            a.animated = gif::isGif(bytes) && gif::inspect(bytes).frames > 1;
            // Checked by the decoder the scenes use, so that a listed asset
            // is one that composes.
            if (a.type.isEmpty() || !size.isValid() || decodePicture(bytes).isNull()) {
                // A picture that fails is counted and dropped, so one bad file does not stop the
                // rest from being listed.
                ++skipped_;
                continue;
            }
            a.width = size.width();
            a.height = size.height();
            a.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            // The size before the push is the index the asset is about to get, 0 for the first.
            // This has to come before the move, which may empty a.id.
            byId_[a.id] = assets_.size();
            assets_.push_back(std::move(a));
        }
    };
    for (const QString& category : listedEntries(folder, listing, "body", true)) {
        // Both halves of a category are added one after the other, because makeListing() groups
        // neighbouring assets and would otherwise emit the category twice.
        add("body/" + category + "/no face", category, true, false);
        add("body/" + category + "/have face", category, true, true);
    }
    for (const QString& category : listedEntries(folder, listing, "face", true))
        add("face/" + category, category, false, false);
    // Needs assets_ complete, since bodies_ is sized from it. makeListing() comes after because
    // its search reads the facts learned here.
    learnBodies();
    listing_ = makeListing({});
}

AssetCatalog::~AssetCatalog() = default;

void AssetCatalog::learnBodies() {
    // One entry per asset, faces included, so that an index means the same in both vectors; the
    // entries of faces stay at their defaults.
    bodies_.resize(assets_.size());
    std::vector<QString> errors(assets_.size());
    // Each body decoded and searched once, the bodies spread over the
    // machine's cores so that a large folder does not hold up the start.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The atomic increment gives each index to one thread only. Each thread writes just
        // bodies_[i] and errors[i], and neither vector is resized meanwhile, so no lock is needed.
        for (size_t i; (i = next++) < assets_.size();) {
            const Asset& a = assets_[i];
            if (!a.body) continue;
            const QByteArray bytes = read(a);
            std::vector<QImage> frames;
            if (a.animated) frames = gif::decode(bytes).frames;
            // Covers stills and also a GIF that decoded to no frames. It keeps frames from being
            // empty, which frames.front() below relies on, though that one picture may be null.
            if (frames.empty()) frames.push_back(decodePicture(bytes));
            const QString stem = QFileInfo(a.file).completeBaseName();
            BodyInfo& info = bodies_[i];
            // Template files beside it are read as the assets are, confined
            // to the folder; their names are made from the asset's id.
            const TemplateReader reader = [this](const QString& path) {
                Asset file;
                file.id = path.toStdString();
                file.file = folder_ + QLatin1Char('/') + path;
                TemplateFile t;
                t.bytes = read(file);
                // An empty template file counts as absent, since read() gives empty bytes for a
                // resource file it can't open too.
                t.exists = !t.bytes.isEmpty();
                t.error = templateSizeError(t.bytes.size());
                return t;
            };
            info.facts = bodyFacts(QString::fromStdString(a.id), frames, a.category + QLatin1Char(' ') + stem, {a.category},
                                   reader);
            errors[i] = info.facts.templateError;
            const QImage& first = frames.front();
            if (!first.isNull())
                info.thumbnail = first.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    };
    // At most four bodies' frames decoded at once: a folder of long GIFs
    // holds no more than that in memory while it is listed.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    // Gathered after the joins and by index, so the messages follow the order of the assets, not
    // the order in which threads finished.
    for (const QString& e : errors)
        if (!e.isEmpty()) templateErrors_.push_back(e);
}

const AssetCatalog::BodyInfo* AssetCatalog::bodyInfo(const Asset& asset) const {
    if (!asset.body) return nullptr;
    // The index comes from the address, so asset must be an element of assets_ itself, as find()
    // and search() return. A copy would give a meaningless index.
    const size_t i = static_cast<size_t>(&asset - assets_.data());
    return i < bodies_.size() ? &bodies_[i] : nullptr;
}

std::vector<const Asset*> AssetCatalog::search(const QString& query) const {
    const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::vector<const Asset*> found;
    for (const Asset& a : assets_) {
        const BodyInfo* info = bodyInfo(a);
        if (!info) continue;
        // Every word must match somewhere, but each may match in a different place: "cat run"
        // finds a body in category Cats tagged running. With no words all_of is true, so a blank
        // query finds every body.
        const bool all = std::all_of(words.begin(), words.end(), [&](const QString& w) {
            return a.category.contains(w, Qt::CaseInsensitive) || info->facts.name.contains(w, Qt::CaseInsensitive) ||
                   std::any_of(info->facts.tags.begin(), info->facts.tags.end(),
                               [&](const QString& t) { return t.contains(w, Qt::CaseInsensitive); });
        });
        if (all) found.push_back(&a);
    }
    return found;
}


QByteArray AssetCatalog::read(const Asset& asset) const {
    if (!confined_) return readAll(asset.file);
    return confined_->read(QString::fromStdString(asset.id)).bytes;
}

std::string AssetCatalog::folderStamps() const {
    // A file added, removed or renamed over another changes its folder's
    // time; lstat, so that a folder swapped for a link shows too.
    std::string stamps;
    for (const QString& dir : layoutFolders(folder_, confined_ ? &confined_->folder() : nullptr)) {
        struct stat st {};
        // A missing folder adds no line, so its later appearance makes the string differ.
        if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) continue;
        stamps += dir.toStdString() + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                  std::to_string(st.st_mtim.tv_nsec) + '\n';
    }
    return stamps;
}

// A resource folder is never stale. The flag set by bytes() is tested first, which spares the walk
// over the folders once a change is known.
bool AssetCatalog::stale() const { return confined_ && (changed_.load() || folderStamps() != stamps_); }

const Asset* AssetCatalog::find(const std::string& id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &assets_[it->second];
}

namespace {

// To a tenth of a pixel (or degree): finer is noise of the finding.
double tenths(double v) { return std::round(v * 10) / 10 + 0.0; }

QJsonObject slotJson(const FaceSlot& s) {
    return QJsonObject{{"x", tenths(s.x)},
                       {"y", tenths(s.y)},
                       {"width", tenths(s.width)},
                       {"height", tenths(s.height)},
                       {"angle", tenths(s.angle)}};
}

// A body's name, tags, slots (centre and size in its pixels on its first
// frame; a moving body's also frame by frame) and caption boxes.
void addBodyFacts(QJsonObject& p, const BodyFacts& facts) {
    p.insert("name", facts.name);
    p.insert("tags", QJsonArray::fromStringList(facts.tags));
    if (!facts.style.isEmpty()) p.insert("style", facts.style);
    QJsonArray faceSlots;
    for (const SlotTrack& t : facts.faceSlots) {
        QJsonObject slot = slotJson(t.at(0));
        if (t.under) slot.insert("under", true);
        if (t.frames.size() > 1) {
            QJsonArray frames;
            for (const FaceSlot& f : t.frames) frames.append(slotJson(f));
            slot.insert("frames", frames);
        }
        faceSlots.append(slot);
    }
    p.insert("slots", faceSlots);
    QJsonArray captions;
    for (const QRect& r : facts.captions) captions.append(QJsonArray{r.x(), r.y(), r.width(), r.height()});
    p.insert("captions", captions);
}

}  // namespace

std::string AssetCatalog::listingJson(const QString& query) const {
    // A blank query is answered from the text built in the constructor; any other builds its
    // listing anew.
    return query.trimmed().isEmpty() ? listing_ : makeListing(query);
}

std::string AssetCatalog::makeListing(const QString& query) const {
    std::vector<const Asset*> matching = search(query);
    QJsonArray bodies, faces;
    QString category;
    bool body = false;
    QJsonArray pictures;
    auto flush = [&] {
        // Nothing is pending before the first asset, and this keeps an empty group from being
        // written then.
        if (pictures.isEmpty()) return;
        (body ? bodies : faces).append(QJsonObject{{"category", category}, {"pictures", pictures}});
        pictures = QJsonArray();
    };
    for (const Asset& a : assets_) {
        // The query narrows bodies only; faces are listed whatever it says.
        if (a.body && std::find(matching.begin(), matching.end(), &a) == matching.end()) continue;
        // The body test matters when a body and a face category share a name and stand next to
        // each other. The flush must precede the two assignments below, as it writes the group
        // under the old values.
        if (a.category != category || a.body != body) flush();
        category = a.category;
        body = a.body;
        QJsonObject p{{"id", QString::fromStdString(a.id)},
                      {"width", a.width},
                      {"height", a.height},
                      {"animated", a.animated}};
        if (a.body) p.insert("hasFace", a.hasFace);
        if (const BodyInfo* info = bodyInfo(a)) addBodyFacts(p, info->facts);
        pictures.append(p);
    }
    // The last group has no following asset to trigger its flush.
    flush();
    return QJsonDocument(QJsonObject{{"bodies", bodies}, {"faces", faces}}).toJson(QJsonDocument::Compact).toStdString();
}

QByteArray AssetCatalog::bytes(const Asset& asset) const {
    QByteArray got = read(asset);
    // Changed in place since it was listed: its ETag would tell a lie.
    if (!got.isEmpty() && QCryptographicHash::hash(got, QCryptographicHash::Sha256) != asset.digest) {
        changed_ = true;
        return {};
    }
    return got;
}

}  // namespace service
