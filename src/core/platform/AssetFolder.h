#pragma once

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The rules every list of the asset folders follows, in the window and in
// the composer alike: which files count, how large they may be, that no
// link below the folder is followed, and the order.

// A name that counts as a picture of the asset folders: a PNG, GIF or JPEG
// by its extension in any letter case (".png", ".PNG", ".jpeg"), not hidden
// (a leading dot marks leftovers of copying tools and editors, such as
// "._1.png", and folders such as ".git").
bool isAssetPictureName(std::string_view name);
// A name that counts as a category or gallery folder: not hidden.
bool isAssetFolderName(std::string_view name);
// A path below an asset folder ("face/开心/1.png") whose every folder
// counts and whose name counts as a picture: one its lists can show.
bool isAssetPicturePath(std::string_view below);

// A folder of pictures reached through one open root (the program folder's
// cache/, the composer's --assets or --pictures-dir): the root itself is
// taken as given, every step below it is opened without following a link,
// so a link inside (to a file or to a folder) is never listed nor read,
// and ".." never leads out. Used from any thread.
class AssetFolder {
public:
    explicit AssetFolder(const std::filesystem::path& root);
    ~AssetFolder();
    AssetFolder(const AssetFolder&) = delete;
    AssetFolder& operator=(const AssetFolder&) = delete;

    bool isOpen() const { return root_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

    // A descriptor of `below` (a relative path; empty for the root), opened
    // step by step without following links; a folder when `folder`, else
    // opened without blocking (a FIFO named like a picture cannot hang).
    // -1 with errno: ENOENT when a step is missing, ELOOP for a link or a
    // way up, ENOTDIR, EINVAL for an absolute path or a NUL.
    int open(std::string_view below, bool folder) const;

    // The subfolders of `below` that count (not links, not hidden), in
    // natural order (platform/NaturalOrder.h). A missing folder gives none.
    std::vector<std::string> subfolders(std::string_view below) const;
    // The pictures of `below`: regular files (not links, FIFOs or devices)
    // whose names count and of at most kMaxAssetPictureBytes, in natural
    // order. `each`, when given, runs after each entry is looked at.
    std::vector<std::string> pictures(std::string_view below, const std::function<void()>& each = {}) const;
    // The bytes of a picture that counts, or empty (missing, a link on the
    // way, not a regular file, too large, unreadable).
    QByteArray readPicture(std::string_view below) const;

private:
    std::filesystem::path path_;
    int root_ = -1;
};
