#pragma once

#include <filesystem>

// The program folder: every file of the program is addressed below it.
struct ProgramFolder {
    // Folder of the executable.
    std::filesystem::path RunDirectory;

    std::filesystem::path configIni() const { return RunDirectory / "config" / "config.ini"; }
    std::filesystem::path cacheDir() const { return RunDirectory / "cache"; }
};
