#include "PictureSource.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QFileInfo>

namespace fs = std::filesystem;

FolderPictures::FolderPictures(fs::path base) : base_(std::move(base)) {}

fs::path FolderPictures::pathOf(const QString& name) const {
    const fs::path p = fs::path(name.toStdString());
    return p.is_absolute() ? p : base_ / p;
}

QString FolderPictures::versionOf(const QString& name) const {
    const QFileInfo info(QString::fromStdString(pathOf(name).string()));
    if (!info.isFile()) return {};
    return QStringLiteral("%1\n%2\n%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

PictureBytes FolderPictures::read(const QString& name) const {
    const fs::path path = pathOf(name);
    const QFileInfo info(QString::fromStdString(path.string()));
    PictureBytes got;
    if (!info.isFile()) {
        got.error = QStringLiteral("picture \"%1\" is missing or not a file").arg(name);
        return got;
    }
    if (info.size() > kMaxFileBytes) {
        got.error = QStringLiteral("picture \"%1\" is larger than %2 MB").arg(name).arg(kMaxFileBytes >> 20);
        return got;
    }
    // Read through the regular-file check again: the path may have changed
    // since the look above.
    got.bytes = readRegularFile(path.string(), kMaxFileBytes);
    if (got.bytes.isEmpty()) got.error = QStringLiteral("picture \"%1\" cannot be read").arg(name);
    return got;
}

PictureBytes MemoryPictures::read(const QString& name) const {
    PictureBytes got;
    const auto it = pictures_.find(name);
    if (it == pictures_.end() || it->second.isEmpty())
        got.error = QStringLiteral("picture \"%1\" was not given").arg(name);
    else
        got.bytes = it->second;
    return got;
}
