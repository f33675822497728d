/*
 * Fetches the bytes of pictures by reference and gives files a version string, by which a caller
 * can tell whether what it keeps of a picture still holds. PictureSource sorts references by kind
 * and passes file names to readFile and fileVersion, which the other classes fill in: from paths
 * on disk, from memory, or from one folder that names may not leave. PicturesWithAssets wraps
 * another source and answers the asset references itself. Refusals come back as text in `error`
 * with no bytes, and an empty version means that none can be given.
 */
#include "PictureSource.h"

#include "composition/BodyTemplate.h"
#include "platform/AssetFolder.h"
#include "platform/PictureDecoder.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Only a file or an asset has a name beside which template files can lie; for the other kinds the
// slots are found from the frames alone.
std::vector<SlotTrack> PictureSource::slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const {
    if (ref.kind != PictureRef::Kind::File && ref.kind != PictureRef::Kind::Asset) return findSlotTracks(frames);
    const TemplateReader reader = [this, &ref](const QString& path) {
        TemplateFile file;
        // Keeping the kind of `ref` sends the template through the same source and limits as its
        // body: an asset's template is looked for in the asset folder.
        const PictureRef beside{ref.kind, path, {}};
        // A source without versions (pictures in memory) has no files beside.
        if (versionOf(beside).isEmpty()) return file;
        // From here on the file counts as present, so a failed read or a size over the limit is
        // reported as an error rather than taken for a body without a template.
        file.exists = true;
        const PictureBytes got = read(beside);
        if (got.bytes.isEmpty()) file.error = got.error;
        else if (file.error = templateSizeError(got.bytes.size()); file.error.isEmpty()) file.bytes = got.bytes;
        return file;
    };
    return bodyFacts(ref.name, frames, {}, {}, reader).faceSlots;
}

// `what` shows only for files and sent data: with "body" they read body "a.png" and the body sent.
// The other kinds have fixed wording.
QString nameOf(const PictureRef& ref, const char* what) {
    switch (ref.kind) {
    case PictureRef::Kind::File: return QStringLiteral("%1 \"%2\"").arg(QLatin1String(what), ref.name);
    case PictureRef::Kind::Asset: return QStringLiteral("asset \"%1\"").arg(ref.name);
    case PictureRef::Kind::Part: return QStringLiteral("the form's part \"%1\"").arg(ref.name);
    case PictureRef::Kind::Upload: return QStringLiteral("the photo sent before as \"%1\"").arg(ref.name);
    case PictureRef::Kind::Data: break;
    }
    return QStringLiteral("the %1 sent").arg(QLatin1String(what));
}

QString PictureSource::versionOf(const PictureRef& ref) const {
    return ref.kind == PictureRef::Kind::File ? fileVersion(ref.name) : QString();
}

// The base class can serve only data carried in the reference itself and, through readFile, files.
// The remaining kinds get a refusal that says where they would come from; a source that has them
// must override this, as PicturesWithAssets does.
PictureBytes PictureSource::read(const PictureRef& ref) const {
    switch (ref.kind) {
    case PictureRef::Kind::Data: return {ref.bytes, {}};
    case PictureRef::Kind::File: return readFile(ref.name);
    case PictureRef::Kind::Asset:
        return {{}, QStringLiteral("%1 cannot be had: no asset folder is given (--assets DIR)").arg(nameOf(ref))};
    case PictureRef::Kind::Upload:
        return {{}, QStringLiteral("%1 is not kept here: photos sent before are the service's").arg(nameOf(ref))};
    case PictureRef::Kind::Part: break;
    }
    return {{}, QStringLiteral("%1 was not sent: parts come only with a form sent to the service").arg(nameOf(ref))};
}

PictureBytes PictureSource::readFile(const QString& name) const {
    return {{}, QStringLiteral("picture \"%1\" is not read from files here").arg(name)};
}

PicturesWithAssets::PicturesWithAssets(std::unique_ptr<PictureSource> files, const fs::path& assets)
    : files_(std::move(files)), assets_(assets, kMaxAssetPictureBytes) {}

namespace {

// What the asset folder serves: its pictures, and the template files
// beside its bodies (bounded by their own reader). A way up is left to the
// confined folder, which refuses it as leading outside.
bool isAssetName(const QString& name) {
    // Only a whole ".." part counts: "../b.txt" passes on to the folder and its refusal, while
    // "a..b.txt" is judged as a picture name.
    const QStringList parts = name.split(QLatin1Char('/'));
    return name.endsWith(QLatin1String(".json")) || parts.contains(QLatin1String("..")) ||
           isAssetPicturePath(name.toStdString());
}

}  // namespace

QString PicturesWithAssets::versionOf(const PictureRef& ref) const {
    if (ref.kind != PictureRef::Kind::Asset) return files_->versionOf(ref);
    if (!isAssetName(ref.name)) return {};
    // The folder behind assets_ knows its contents as files, so the reference is given the File
    // kind, with the name unchanged.
    return assets_.versionOf(PictureRef{PictureRef::Kind::File, ref.name, {}});
}

PictureBytes PicturesWithAssets::read(const PictureRef& ref) const {
    if (ref.kind != PictureRef::Kind::Asset) return files_->read(ref);
    if (!isAssetName(ref.name))
        return {{}, QStringLiteral("%1 is no picture of the asset folder (a PNG, GIF or JPEG file, not hidden)").arg(nameOf(ref))};
    // The replacements below rely on the exact wording of the folder's errors: picture "a.png" is
    // missing becomes asset "a.png" is missing. Rewording those errors means changing these lines
    // too.
    PictureBytes got = assets_.read(PictureRef{PictureRef::Kind::File, ref.name, {}});
    // Said of the asset, not of a file.
    got.error.replace(QStringLiteral("picture \"%1\"").arg(ref.name), nameOf(ref));
    got.error.replace(QLatin1String("the pictures folder"), QLatin1String("the asset folder"));
    return got;
}

FolderPictures::FolderPictures(fs::path base) : base_(std::move(base)) {}

// The base is the starting point of relative names, not a limit: an absolute name is used as it
// stands.
fs::path FolderPictures::pathOf(const QString& name) const {
    const fs::path p = fs::path(name.toStdString());
    return p.is_absolute() ? p : base_ / p;
}

QString FolderPictures::fileVersion(const QString& name) const {
    const QFileInfo info(QString::fromStdString(pathOf(name).string()));
    if (!info.isFile()) return {};
    // Path, size and time of change together make the version, so a difference in any of them
    // makes it a new one.
    return QStringLiteral("%1\n%2\n%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

PictureBytes FolderPictures::readFile(const QString& name) const {
    const fs::path path = pathOf(name);
    const QFileInfo info(QString::fromStdString(path.string()));
    PictureBytes got;
    if (!info.isFile()) {
        got.error = QStringLiteral("picture \"%1\" is missing or not a file").arg(name);
        return got;
    }
    // Looking at the size first gives the user the real reason; the limit given to the read below
    // still holds if the file grows in between.
    if (info.size() > kMaxPictureFileBytes) {
        got.error = QStringLiteral("picture \"%1\": %2").arg(name, pictureProblemText(PictureProblem::TooManyBytes));
        return got;
    }
    // Read through the regular-file check again: the path may have changed
    // since the look above.
    got.bytes = readRegularFile(path.string(), kMaxPictureFileBytes);
    if (got.bytes.isEmpty()) got.error = QStringLiteral("picture \"%1\" cannot be read").arg(name);
    return got;
}

PictureBytes MemoryPictures::readFile(const QString& name) const {
    PictureBytes got;
    // An entry with no bytes is treated like one that is absent, so success here always means some
    // bytes.
    const auto it = pictures_.find(name);
    if (it == pictures_.end() || it->second.isEmpty())
        got.error = QStringLiteral("picture \"%1\" was not given").arg(name);
    else
        got.bytes = it->second;
    return got;
}

ConfinedPictures::ConfinedPictures(const fs::path& folder, std::int64_t maxBytes)
    : folder_(std::make_unique<AssetFolder>(folder)), maxBytes_(maxBytes) {}

ConfinedPictures::~ConfinedPictures() = default;

// Opens a name below the folder and returns its descriptor, which then belongs to the caller; on
// refusal it returns -1 and sets `error`. Both fileVersion and readFile go through here, so they
// accept the same names.
int ConfinedPictures::openPicture(const QString& name, QString& error) const {
    const QString outside = QStringLiteral("picture \"%1\" is not inside the pictures folder").arg(name);
    if (!folder_->isOpen()) {
        error = QStringLiteral("the pictures folder cannot be opened");
        return -1;
    }
    // An empty name or one ending in a slash, such as "a/", names no file and is refused before
    // the folder is asked.
    if (!fs::path(name.toStdString()).has_filename()) {
        error = outside;
        return -1;
    }
    const int fd = folder_->open(name.toStdString(), false);
    // A missing name below the folder may be told as such; a link or a way
    // up might lead anywhere.
    if (fd < 0)
        error = errno == ENOENT || errno == EISDIR ? QStringLiteral("picture \"%1\" is missing or not a file").arg(name)
                                                   : outside;
    return fd;
}

QString ConfinedPictures::fileVersion(const QString& name) const {
    QString error;
    const int fd = openPicture(name, error);
    if (fd < 0) return {};
    struct stat st {};
    QString version;
    // The open file is described, not its path. Device 8, inode 120, 300 bytes and a change at 5 s
    // and 7 ns give "8:120:300:5.7"; the inode tells a file swapped in by a rename from the old
    // one even at equal size and time.
    if (::fstat(fd, &st) == 0)
        version = QStringLiteral("%1:%2:%3:%4.%5")
                      .arg(st.st_dev)
                      .arg(st.st_ino)
                      .arg(st.st_size)
                      .arg(st.st_mtim.tv_sec)
                      .arg(st.st_mtim.tv_nsec);
    ::close(fd);
    return version;
}

PictureBytes ConfinedPictures::readFile(const QString& name) const {
    PictureBytes got;
    const int fd = openPicture(name, got.error);
    if (fd < 0) return got;
    struct stat st {};
    // The size is taken from the descriptor that is read next, so a file swapped in under the same
    // name cannot slip past the limit. A file of exactly maxBytes_ is still accepted.
    if (::fstat(fd, &st) != 0 || st.st_size > maxBytes_) {
        ::close(fd);
        got.error = QStringLiteral("picture \"%1\": the file is larger than %2 MB").arg(name).arg(megabytesOf(maxBytes_));
        return got;
    }
    got.bytes = readRegularFile(fd, maxBytes_);
    if (got.bytes.isEmpty()) got.error = QStringLiteral("picture \"%1\" cannot be read").arg(name);
    return got;
}
