#pragma once

#include <QString>

#include <filesystem>

// Where the program keeps config/ and cache/. Run from a folder it may write
// (the build's program folder, a copy anywhere), they lie beside the
// executable. Installed (the executable under /usr, or in any folder the
// user cannot write), they lie in the user's data folder with the same
// layout, and the first start lays in the starter pack there.
namespace datafolder {

// $XDG_DATA_HOME/Mugsmith, or <home>/.local/share/Mugsmith when
// XDG_DATA_HOME is unset, empty or not absolute (such a value is invalid
// and ignored). Either argument may be null.
std::filesystem::path userDataFolder(const char* xdgDataHome, const char* home);

// The folder that holds config/ and cache/ for a program in `programDir`:
// `programDir` itself when this process may write it and it is not below
// /usr (shared, installed files: never written, not even by root), else
// `userFolder`.
std::filesystem::path choose(const std::filesystem::path& programDir, const std::filesystem::path& userFolder);

// The starter pack of a program installed as <prefix>/lib/mugsmith/mugsmith:
// <prefix>/share/mugsmith/starter, holding config/ and cache/.
std::filesystem::path installedStarterPack(const std::filesystem::path& programDir);

// Lays into `dataFolder` what the starter pack has and it lacks: each file
// of config/ that is missing, cache/body and cache/face each whole when
// missing, and the gallery `defaultGallery` while cache/My picture holds
// nothing. Nothing that exists is replaced, and a folder appears whole or
// not at all (copied aside, then renamed into place), so two programs
// starting at once, or one cut off, never leave half a category. Returns
// false when something could not be laid in (the program then starts with
// what there is).
bool layInStarterPack(const std::filesystem::path& starter, const std::filesystem::path& dataFolder,
                      const QString& defaultGallery);

}  // namespace datafolder
