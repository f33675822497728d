#pragma once

#include <filesystem>

// The program folder: every file of the program is addressed below it.
struct ProgramFolder {
    // Folder of config/ and cache/: the executable's own, or the user's
    // data folder when the program is installed (app/DataFolder.h).
    std::filesystem::path RunDirectory;

    std::filesystem::path configIni() const { return RunDirectory / "config" / "config.ini"; }
    std::filesystem::path cacheDir() const { return RunDirectory / "cache"; }
};
