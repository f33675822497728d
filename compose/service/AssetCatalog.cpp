#include "AssetCatalog.h"

#include "PictureSource.h"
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

#include <sys/stat.h>

namespace service {

namespace {

QStringList sortedEntries(const QString& folder, QDir::Filters filters) {
    QDir dir(folder);
    QStringList names = dir.entryList(filters | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    return naturallySorted(names);
}

// The folders of the layout below `folder`, as their listing finds them.
QStringList layoutFolders(const QString& folder) {
    QStringList dirs{folder, folder + "/body", folder + "/face"};
    for (const QString& category : sortedEntries(folder + "/body", QDir::Dirs)) {
        dirs << folder + "/body/" + category << folder + "/body/" + category + "/no face"
             << folder + "/body/" + category + "/have face";
    }
    for (const QString& category : sortedEntries(folder + "/face", QDir::Dirs)) dirs << folder + "/face/" + category;
    return dirs;
}

QByteArray readAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxServiceAssetBytes) return {};
    return f.read(kMaxServiceAssetBytes);
}

QByteArray mediaType(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG")) return "image/png";
    if (bytes.startsWith("GIF8")) return "image/gif";
    if (bytes.startsWith("\xff\xd8")) return "image/jpeg";
    return {};
}

}  // namespace

AssetCatalog::AssetCatalog(const QString& folder) : folder_(folder) {
    if (!folder.startsWith(QLatin1String(":/")))
        confined_ = std::make_unique<ConfinedPictures>(std::filesystem::path(folder.toStdString()));
    stamps_ = folderStamps();
    const QStringList patterns{"*.png", "*.gif", "*.jpg", "*.jpeg"};
    auto add = [&](const QString& dir, const QString& relDir, const QString& category, bool body, bool hasFace) {
        QDir d(dir);
        d.setNameFilters(patterns);
        for (const QString& name : naturallySorted(d.entryList(QDir::Files | QDir::NoSymLinks, QDir::Name))) {
            Asset a;
            a.file = d.filePath(name);
            a.id = (relDir + "/" + name).toStdString();
            a.category = category;
            a.body = body;
            a.hasFace = hasFace;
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
                ++skipped_;
                continue;
            }
            a.width = size.width();
            a.height = size.height();
            a.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
            byId_[a.id] = assets_.size();
            assets_.push_back(std::move(a));
        }
    };
    for (const QString& category : sortedEntries(folder + "/body", QDir::Dirs)) {
        const QString base = folder + "/body/" + category;
        add(base + "/no face", "body/" + category + "/no face", category, true, false);
        add(base + "/have face", "body/" + category + "/have face", category, true, true);
    }
    for (const QString& category : sortedEntries(folder + "/face", QDir::Dirs))
        add(folder + "/face/" + category, "face/" + category, category, false, false);
    listing_ = makeListing();
}

AssetCatalog::~AssetCatalog() = default;

QByteArray AssetCatalog::read(const Asset& asset) const {
    if (!confined_) return readAll(asset.file);
    const PictureBytes got = confined_->read(QString::fromStdString(asset.id));
    return got.bytes.size() > kMaxServiceAssetBytes ? QByteArray() : got.bytes;
}

std::string AssetCatalog::folderStamps() const {
    // A file added, removed or renamed over another changes its folder's
    // time; lstat, so that a folder swapped for a link shows too.
    std::string stamps;
    for (const QString& dir : layoutFolders(folder_)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(dir).constData(), &st) != 0) continue;
        stamps += dir.toStdString() + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                  std::to_string(st.st_mtim.tv_nsec) + '\n';
    }
    return stamps;
}

bool AssetCatalog::stale() const { return confined_ && (changed_.load() || folderStamps() != stamps_); }

const Asset* AssetCatalog::find(const std::string& id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &assets_[it->second];
}

std::string AssetCatalog::makeListing() const {
    QJsonArray bodies, faces;
    QString category;
    bool body = false;
    QJsonArray pictures;
    auto flush = [&] {
        if (pictures.isEmpty()) return;
        (body ? bodies : faces).append(QJsonObject{{"category", category}, {"pictures", pictures}});
        pictures = QJsonArray();
    };
    for (const Asset& a : assets_) {
        if (a.category != category || a.body != body) flush();
        category = a.category;
        body = a.body;
        QJsonObject p{{"id", QString::fromStdString(a.id)},
                      {"width", a.width},
                      {"height", a.height},
                      {"animated", a.animated}};
        if (a.body) p.insert("hasFace", a.hasFace);
        pictures.append(p);
    }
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
