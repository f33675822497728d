/*
 * Turns the name of an output into an open folder and a bare file name, then writes bytes there,
 * so that the check and the write concern the same folder. Names typed by a user go through
 * commandLineOutput, which follows links on the way to the folder; names from scenes go through
 * OutputFolder::resolve, which needs a successful open() first and walks down one folder at a
 * time. Both give an empty target with the reason in `error` when they refuse. writeOutput takes
 * the target, makes the folders that resolve found missing and replaces the file.
 */
#include "OutputPath.h"

#include "export/SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The error number is passed in, so a caller can save errno before a further system call changes
// it, as openBelow does.
QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The name with a NUL shown as such.
QString shownName(const QString& name) {
    QString shown = name;
    return shown.replace(QChar(0), QLatin1String("\\u0000"));
}

// The target for `file` in the open folder: refused when a symbolic link
// or a folder lies there.
OutputTarget targetIn(std::shared_ptr<FolderHandle> folder, const std::string& file, const QString& name,
                      QString& error) {
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW the link's target would be described and S_ISLNK could not hold.
    // When the call fails, as it does for a new file, nothing is refused here and a real obstacle
    // shows at the write.
    if (::fstatat(folder->fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            error = QStringLiteral("output \"%1\" is a symbolic link; it is not followed").arg(name);
            return {};
        }
        if (S_ISDIR(st.st_mode)) {
            error = QStringLiteral("output \"%1\" is a folder").arg(name);
            return {};
        }
    }
    return OutputTarget{std::move(folder), {}, file, name};
}

// The folder `part` right below `folder`, opened without following a
// symbolic link; null with `error` when it cannot be, and with `missing`
// set (and no error) when it does not exist.
std::shared_ptr<FolderHandle> openBelow(const FolderHandle& folder, const std::string& part, const QString& name,
                                        QString& error, bool* missing = nullptr) {
    // O_NOFOLLOW guards only the last part of a path, so `part` must be a single name: with "a/b",
    // a link at "a" would still be followed.
    const int fd = ::openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return std::make_shared<FolderHandle>(fd);
    const int err = errno;
    // resolve passes `missing` and plans to make the folder later; writeOutput passes none, so
    // there a folder that is absent is an error.
    if (err == ENOENT && missing) {
        *missing = true;
        return nullptr;
    }
    struct stat st {};
    // A link may be refused with ELOOP or, because of O_DIRECTORY, with ENOTDIR, which a plain
    // file gives too. The second look tells the two apart for the message.
    if (err == ELOOP ||
        (err == ENOTDIR && ::fstatat(folder.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        error = QStringLiteral("output \"%1\" leaves the output folder through a symbolic link").arg(name);
    else
        error = QStringLiteral("folder of output \"%1\" cannot be used: %2").arg(name, systemError(err));
    return nullptr;
}

}  // namespace

FolderHandle::~FolderHandle() {
    if (fd_ >= 0) ::close(fd_);
}

OutputTarget commandLineOutput(const fs::path& base, const QString& path, QString& error) {
    if (path.trimmed().isEmpty()) {
        error = QStringLiteral("no output file given");
        return {};
    }
    // The system calls take C strings, which end at the first NUL, so the file written would have
    // a shorter name than the one asked for.
    if (path.contains(QChar(0))) {
        error = QStringLiteral("output \"%1\" holds a NUL character").arg(shownName(path));
        return {};
    }
    const fs::path asked = fs::path(path.toStdString());
    const fs::path full = asked.is_absolute() ? asked : base / asked;
    // "out/" has no file name at all, while "out/." and "out/.." end in a name that can only be a
    // folder.
    if (!full.has_filename() || full.filename() == "." || full.filename() == "..") {
        error = QStringLiteral("output \"%1\" names no file").arg(path);
        return {};
    }
    // A bare "a.png" with an empty `base` has an empty parent, which open() would not accept; "."
    // stands for the current folder.
    const fs::path folder = full.parent_path().empty() ? fs::path(".") : full.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("folder of output \"%1\" cannot be used: %2").arg(path, systemError(errno));
        return {};
    }
    // Written where it says: a symbolic link there is replaced by the file.
    const std::string file = full.filename().string();
    struct stat st {};
    // Links are followed here, unlike in targetIn: a link to a folder is refused as a folder, a
    // link to a file passes.
    if (::fstatat(fd, file.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("output \"%1\" is a folder").arg(path);
        return {};
    }
    return OutputTarget{std::make_shared<FolderHandle>(fd), {}, file, path};
}

bool OutputFolder::open(const fs::path& path, QString& error) {
    std::error_code ec;
    // A failure here does not end the call, since the open below decides; `ec` is kept because it
    // explains better why the folder is not there.
    fs::create_directories(path, ec);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("output folder \"%1\" cannot be used: %2")
                    .arg(QString::fromStdString(path.string()), ec ? QString::fromStdString(ec.message()) : systemError(errno));
        return false;
    }
    // Set only on success, so a failed open() leaves an earlier root in use.
    root_ = std::make_shared<FolderHandle>(fd);
    return true;
}

OutputTarget OutputFolder::resolve(const QString& name, QString& error) const {
    if (name.trimmed().isEmpty()) {
        error = QStringLiteral("no output file given");
        return {};
    }
    if (name.contains(QChar(0))) {
        error = QStringLiteral("output \"%1\" holds a NUL character").arg(shownName(name));
        return {};
    }
    const fs::path asked = fs::path(name.toStdString());
    if (asked.is_absolute()) {
        error = QStringLiteral("output \"%1\" is absolute; give a name inside the output folder (--out-dir)").arg(name);
        return {};
    }
    // Whole parts are compared: "a..b.png" passes, while "a/../b.png" is refused although it would
    // stay inside.
    for (const fs::path& part : asked) {
        if (part == "..") {
            error = QStringLiteral("output \"%1\" leaves the output folder").arg(name);
            return {};
        }
    }
    if (!asked.has_filename() || asked.filename() == ".") {
        error = QStringLiteral("output \"%1\" names no file").arg(name);
        return {};
    }
    const fs::path way = asked.parent_path();
    // Empty and "." parts lead no deeper and are skipped in the walk below too: "a/./b/c.png"
    // counts as 2 folders.
    const auto folders =
        std::count_if(way.begin(), way.end(), [](const fs::path& part) { return !part.empty() && part != "."; });
    if (folders > kMaxOutputFolders) {
        error = QStringLiteral("output \"%1\" is %2 folders deep; at most %3 are allowed")
                    .arg(name.left(200))
                    .arg(folders)
                    .arg(kMaxOutputFolders);
        return {};
    }
    if (!root_) {
        error = QStringLiteral("no output folder is open");
        return {};
    }
    // Each folder on the way opened below the last, never through a link;
    // from the first one missing on, the rest are left to make.
    std::shared_ptr<FolderHandle> folder = root_;
    // With only "a" present, "a/b/c/p.png" ends with `folder` at "a" and `missing` holding "b" and
    // "c". Nothing below a missing folder can exist, so no further opens are tried.
    std::vector<std::string> missing;
    for (const fs::path& part : way) {
        if (part.empty() || part == ".") continue;
        if (!missing.empty()) {
            missing.push_back(part.string());
            continue;
        }
        bool absent = false;
        std::shared_ptr<FolderHandle> below = openBelow(*folder, part.string(), name, error, &absent);
        if (absent) {
            missing.push_back(part.string());
            continue;
        }
        if (!below) return {};
        folder = std::move(below);
    }
    // In a folder still to make nothing lies where the file goes.
    if (!missing.empty()) return OutputTarget{std::move(folder), std::move(missing), asked.filename().string(), name};
    return targetIn(std::move(folder), asked.filename().string(), name, error);
}

bool writeOutput(const OutputTarget& target, const QByteArray& bytes, QString& error) {
    if (!target) {
        error = QStringLiteral("no output folder is open");
        return false;
    }
    std::shared_ptr<FolderHandle> folder = target.folder;
    // Each folder is opened before the next is made in it, by the same open that refuses links, so
    // a link put there since resolve stops the write. Folders already made stay when a later step
    // fails.
    for (const std::string& part : target.missingFolders) {
        // Made by someone else meanwhile is as good, unless it is a link.
        if (::mkdirat(folder->fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = QStringLiteral("folder of output \"%1\" cannot be made: %2").arg(target.shown, systemError(errno));
            return false;
        }
        folder = openBelow(*folder, part, target.shown, error);
        if (!folder) return false;
    }
    std::string why;
    if (safewrite::replaceFileAt(folder->fd(), target.file, bytes, &why, safewrite::Durability::Unflushed)) return true;
    error = QStringLiteral("cannot write \"%1\": %2").arg(target.shown, QString::fromStdString(why));
    return false;
}
