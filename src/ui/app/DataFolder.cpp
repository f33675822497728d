/*
 * Picks the folder that holds config/ and cache/ and fills in what it lacks. choose weighs the
 * program's own folder against the one that userDataFolder builds from the two environment values;
 * layInStarterPack then adds missing pieces to the folder it is given. The filesystem steps report
 * through error codes, so one that fails does not keep the later ones from running.
 */
#include "app/DataFolder.h"

#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace datafolder {

fs::path userDataFolder(const char* xdgDataHome, const char* home) {
    if (xdgDataHome && xdgDataHome[0] == '/') return fs::path(xdgDataHome) / "Mugsmith";
    return fs::path(home ? home : "") / ".local" / "share" / "Mugsmith";
}

fs::path choose(const fs::path& programDir, const fs::path& userFolder) {
    // Normalised, /usr/lib/mugsmith splits into "/", "usr" and "lib", so its second part matches;
    // /opt/usr has "opt" there and does not.
    const fs::path dir = programDir.lexically_normal();
    auto part = dir.begin();
    const bool underUsr = dir.is_absolute() && part != dir.end() && ++part != dir.end() && *part == "usr";
    if (!underUsr && ::access(dir.c_str(), W_OK | X_OK) == 0) return programDir;
    return userFolder;
}

fs::path installedStarterPack(const fs::path& programDir) {
    return (programDir / ".." / ".." / "share" / "mugsmith" / "starter").lexically_normal();
}

namespace {

// Copies the folder `from` to `to` unless `to` exists: into a sibling first,
// renamed into place at the end. A rename that finds `to` made meanwhile by
// another start leaves that one.
bool copyFolderWhole(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return true;
    if (!fs::is_directory(from, ec)) return true;  // the pack has none: nothing to lay in
    // For "body" in process 4321 the working name is .body.new-4321, beside the target so that the
    // rename need not cross filesystems.
    fs::path aside = to;
    aside.replace_filename(to.filename().string().insert(0, 1, '.') + ".new-" + std::to_string(::getpid()));
    fs::remove_all(aside, ec);
    fs::copy(from, aside, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(aside, to, ec);
    std::error_code ignored;
    fs::remove_all(aside, ignored);
    // A failed copy or rename still counts as done if the target exists by now.
    return !ec || fs::exists(fs::symlink_status(to, ignored));
}

bool isEmptyFolder(const fs::path& dir) {
    std::error_code ec;
    return fs::is_empty(dir, ec) && !ec;
}

}  // namespace

bool layInStarterPack(const fs::path& starter, const fs::path& dataFolder, const QString& defaultGallery) {
    std::error_code ec;
    bool whole = true;
    const fs::path config = dataFolder / "config";
    const fs::path cache = dataFolder / "cache";
    fs::create_directories(config, ec);
    whole &= !ec;
    fs::create_directories(cache, ec);
    whole &= !ec;

    // A starter without config/ sets ec at once: the loop is skipped and whole stays as it was.
    for (fs::directory_iterator it(starter / "config", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path target = config / it->path().filename();
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || fs::exists(fs::symlink_status(target, fileEc))) continue;
        // skip_existing: a file that another start made meanwhile stays.
        fs::copy_file(it->path(), target, fs::copy_options::skip_existing, fileEc);
        whole &= !fileEc;
    }
    // &= still evaluates its right side when whole is false, so face is tried even after body
    // failed.
    for (const char* top : {"body", "face"}) whole &= copyFolderWhole(starter / "cache" / top, cache / top);

    const fs::path pictures = cache / "My picture";
    fs::create_directories(pictures, ec);
    whole &= !ec;
    if (isEmptyFolder(pictures)) {
        fs::create_directory(pictures / defaultGallery.toStdString(), ec);
        whole &= !ec;
    }
    return whole;
}

}  // namespace datafolder
