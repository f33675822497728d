#pragma once

#include "platform/Notifier.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Preset sayings of a caption line: the file's text with every line break
// (LF or CR LF) removed, split at each "*". An empty piece between two "*" is kept; text
// after the last "*" only when it is not empty.
std::vector<std::string> splitPresets(const std::string& text);

// Reads a preset file (UTF-8, or GBK); a missing or unreadable file gives no
// presets. Only the first kMaxPresetFileBytes (up to the last "*" in them)
// and at most kMaxPresets sayings are taken; a file cut so is named in a
// message through `notify`, so start-up stays quick whatever the file holds.
inline constexpr size_t kMaxPresetFileBytes = 256 * 1024;
inline constexpr size_t kMaxPresets = 1000;
std::vector<std::string> loadPresetFile(const std::filesystem::path& file, const Notifier& notify);
