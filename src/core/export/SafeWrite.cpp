#include "export/SafeWrite.h"

#include "platform/FileModes.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safewrite {
namespace {

namespace fs = std::filesystem;

void setError(std::string* error, const std::string& what, int err) {
    if (error) *error = what + " (" + std::strerror(err) + ")";
}

// A flushed temporary file in folder holding bytes; its path, or empty. The
// name ends in ".part" so a listing of "*.jpg" never counts it.
fs::path writeTemporary(const fs::path& folder, const QByteArray& bytes, std::string* error,
                        Durability durability = Durability::Flushed) {
    std::string pattern = (folder / ".save-XXXXXX.part").string();
    const int fd = mkstemps(pattern.data(), 5);
    if (fd < 0) {
        setError(error, "cannot create a file in " + folder.string(), errno);
        return {};
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(pattern.c_str());
            setError(error, "cannot write " + pattern, err);
            return {};
        }
        p += n;
        left -= n;
    }
    // mkstemps makes the file 0600; a saved picture gets the usual mode.
    ::fchmod(fd, newFileMode());
    // The data reaches the disk before the name points at it, so a crash
    // leaves the old state or the whole new file, never an empty one. The
    // folder is not flushed: after a crash the new name may be missing, but
    // it never names a partial file.
    if ((durability == Durability::Flushed && ::fsync(fd) != 0) || ::close(fd) != 0) {
        const int err = errno;
        ::unlink(pattern.c_str());
        setError(error, "cannot write " + pattern, err);
        return {};
    }
    return pattern;
}

// Writes all of `bytes` to `fd`; 0 or the errno that stopped it.
int writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        p += n;
        left -= n;
    }
    return 0;
}

fs::path folderOf(const fs::path& target) {
    const fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Moves temp to target unless target exists: 0, EEXIST, or another errno.
// A picture that appeared after the count is so never overwritten.
int placeWithoutReplacing(const fs::path& temp, const fs::path& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // File systems without the flag: a hard link fails instead of replacing.
    if (::link(temp.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temp.c_str());
    return 0;
}

}  // namespace

bool replaceFile(const fs::path& target, const QByteArray& bytes, std::string* error, Durability durability) {
    const fs::path folder = folderOf(target);
    const fs::path temp = writeTemporary(folder, bytes, error, durability);
    if (temp.empty()) return false;
    // A rename over an existing file makes ext4 flush the new data first,
    // as fsync would; unflushed, the old file is taken away before instead.
    if (durability == Durability::Unflushed) ::unlink(target.c_str());
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        setError(error, "cannot write " + target.string(), err);
        return false;
    }
    return true;
}

bool replaceFileAt(int folder, const std::string& name, const QByteArray& bytes, std::string* error,
                   Durability durability) {
    // A temporary name of our own in the folder: mkstemps takes paths only.
    std::string temp;
    int fd = -1;
    static std::atomic<unsigned> made{0};
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%x-%x", static_cast<unsigned>(::getpid()), made.fetch_add(1));
        temp = std::string(".save-") + suffix + ".part";
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        setError(error, "cannot create a file beside " + name, errno);
        return false;
    }
    int err = writeAll(fd, bytes);
    if (err == 0 && durability == Durability::Flushed && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) {
        // See replaceFile on taking the old file away first.
        if (durability == Durability::Unflushed) ::unlinkat(folder, name.c_str(), 0);
        if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) err = errno;
    }
    if (err != 0) {
        ::unlinkat(folder, temp.c_str(), 0);
        setError(error, "cannot write " + name, err);
        return false;
    }
    return true;
}

bool createNumberedPicture(const fs::path& folder, int& number, const char* extension, const QByteArray& bytes,
                           fs::path* written, std::string* error) {
    const fs::path temp = writeTemporary(folder, bytes, error);
    if (temp.empty()) return false;
    for (int n = number < 1 ? 1 : number; n > 0; ++n) {
        const fs::path target = folder / (std::to_string(n) + "." + extension);
        bool otherKind = false;
        for (const char* kind : kNumberedKinds) {
            std::error_code ec;
            if (std::string(kind) != extension && fs::exists(folder / (std::to_string(n) + "." + kind), ec))
                otherKind = true;
        }
        if (otherKind) continue;
        const int err = placeWithoutReplacing(temp, target);
        if (err == 0) {
            number = n;
            if (written) *written = target;
            return true;
        }
        if (err != EEXIST) {
            ::unlink(temp.c_str());
            setError(error, "cannot write " + target.string(), err);
            return false;
        }
    }
    ::unlink(temp.c_str());
    setError(error, "no free picture number in " + folder.string(), EEXIST);
    return false;
}

}  // namespace safewrite
