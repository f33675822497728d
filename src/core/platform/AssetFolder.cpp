/*
 * Lists and reads pictures below one root folder, following no symbolic link beneath it. The
 * root's descriptor is opened once and held for the object's life; open() walks down from it one
 * path part at a time. Listings hand the resulting descriptor to entriesOf, which closes it, and a
 * failed open arrives there as -1 and gives an empty list. The same name rules filter listings and
 * guard reads, so dot names are neither listed nor readable.
 */
#include "platform/AssetFolder.h"

#include "platform/Limits.h"
#include "platform/NaturalOrder.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cctype>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool endsWithNoCase(std::string_view name, std::string_view ending) {
    // Something must stand before the ending, so ".png" alone fails. Only the name is lowered:
    // `ending` must be given in lower case.
    if (name.size() <= ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
}

// The entries of the open folder `fd` (closed here) that `keep` keeps, by
// their lstat-like status, in natural order.
template <typename Keep>
std::vector<std::string> entriesOf(int fd, Keep keep, const std::function<void()>& each) {
    std::vector<std::string> names;
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    // On success the stream owns `fd` and closedir() closes it; on failure it is still ours to
    // close.
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && keep(name, st))
            names.emplace_back(name);
        // Runs for entries that `keep` turned down too, so it ticks through a folder with no
        // matches.
        if (each) each();
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

}  // namespace

bool isAssetFolderName(std::string_view name) { return !name.empty() && name.front() != '.'; }

bool isAssetPictureName(std::string_view name) {
    if (!isAssetFolderName(name)) return false;
    for (std::string_view ext : {".png", ".gif", ".jpg", ".jpeg"})
        if (endsWithNoCase(name, ext)) return true;
    return false;
}

// "a/b.png" checks "a" as a folder, then "b.png" as a picture. Empty parts, as in "a//b.png", and
// ".." fail the folder rule.
bool isAssetPicturePath(std::string_view below) {
    size_t from = 0;
    for (size_t slash; (slash = below.find('/', from)) != std::string_view::npos; from = slash + 1)
        if (!isAssetFolderName(below.substr(from, slash - from))) return false;
    return isAssetPictureName(below.substr(from));
}

AssetFolder::AssetFolder(const std::filesystem::path& root)
    : path_(root), root_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

AssetFolder::~AssetFolder() {
    if (root_ >= 0) ::close(root_);
}

int AssetFolder::open(std::string_view below, bool folder) const {
    if (root_ < 0) {
        errno = ENOENT;
        return -1;
    }
    // A NUL would cut the name short at c_str(), and openat() ignores its folder for an absolute
    // path, which would leave the root.
    if (below.find('\0') != std::string_view::npos || (!below.empty() && below.front() == '/')) {
        errno = EINVAL;
        return -1;
    }
    int at = ::dup(root_);  // the root as a step of its own, closed like the others
    const std::filesystem::path asked{std::string(below)};
    for (auto part = asked.begin(); at >= 0 && part != asked.end(); ++part) {
        if (part->empty() || *part == ".") continue;
        if (*part == "..") {
            ::close(at);
            errno = ELOOP;
            return -1;
        }
        const bool last = std::next(part) == asked.end();
        // O_NOFOLLOW covers just the final component of a call, hence one openat() per part.
        // O_NONBLOCK keeps a FIFO from blocking the open until a writer comes; the type check
        // below then refuses it.
        const int flags = (last && !folder ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_RDONLY | O_DIRECTORY) |
                          O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(at, part->c_str(), flags);
        // close() may overwrite errno, and the caller needs openat()'s.
        const int err = errno;
        ::close(at);
        errno = err;
        at = next;
    }
    if (at < 0) return -1;
    // Checked on the open descriptor, so a rename in between cannot swap the file judged.
    struct stat st {};
    if (::fstat(at, &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
        ::close(at);
        errno = folder ? ENOTDIR : EISDIR;
        return -1;
    }
    return at;
}

std::vector<std::string> AssetFolder::subfolders(std::string_view below) const {
    return entriesOf(
        open(below, true),
        [](std::string_view name, const struct stat& st) { return S_ISDIR(st.st_mode) && isAssetFolderName(name); },
        {});
}

std::vector<std::string> AssetFolder::pictures(std::string_view below, const std::function<void()>& each) const {
    return entriesOf(
        open(below, true),
        [](std::string_view name, const struct stat& st) {
            return S_ISREG(st.st_mode) && st.st_size <= kMaxAssetPictureBytes && isAssetPictureName(name);
        },
        each);
}

QByteArray AssetFolder::readPicture(std::string_view below) const {
    if (!isAssetPicturePath(below)) return {};
    return readRegularFile(open(below, false), kMaxAssetPictureBytes);
}
