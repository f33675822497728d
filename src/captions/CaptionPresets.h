#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Preset sayings of a caption line: the file's text with every CR LF pair
// removed, split at each "*". An empty piece between two "*" is kept; text
// after the last "*" only when it is not empty.
std::vector<std::string> splitPresets(const std::string& text);

// Reads a preset file (UTF-8, or GBK from older preset files); a missing or
// unreadable file gives no presets.
std::vector<std::string> loadPresetFile(const std::filesystem::path& file);
