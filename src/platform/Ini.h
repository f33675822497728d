#pragma once

#include <filesystem>
#include <string>

// INI files with the semantics of the classic private-profile calls:
// section and key names compare without letter case, a value is trimmed and
// loses one pair of surrounding quotes, a missing file or key reads as empty.
namespace ini {

std::string readKey(const std::filesystem::path& file, const std::string& section, const std::string& key);

// Sets one key, creating the file (never its folder) and the section as
// needed. Every other line stays as it was, line ends included. The file is
// replaced atomically (temporary file + rename), so a crash never loses keys.
// Returns false when the file cannot be written (e.g. the folder is missing).
bool writeKey(const std::filesystem::path& file, const std::string& section, const std::string& key,
              const std::string& value);

}  // namespace ini
