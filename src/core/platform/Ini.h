#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// INI files with the semantics of the classic private-profile calls:
// section and key names compare without letter case, a value is trimmed and
// loses one pair of surrounding quotes, a missing file or key reads as empty.
namespace ini {

// Only the first kMaxFileBytes of a file are read (up to the last whole line
// in them): settings fit easily, and a huge file cannot slow the start.
inline constexpr size_t kMaxFileBytes = 1024 * 1024;

std::string readKey(const std::filesystem::path& file, const std::string& section, const std::string& key);

// Why writeKey would leave a file alone: it may not be written (or is no
// regular file), or it is larger than what is read of it.
enum class FileState { Fine, ReadOnly, TooLarge };
FileState fileState(const std::filesystem::path& file);

// Sets one key, creating the file (never its folder) and the section as
// needed. Every other line stays as it was, line ends included. The file is
// replaced atomically (temporary file + rename), so a crash never loses keys;
// it keeps its mode (a new file gets 0666 less the umask), and through a
// symbolic link the link's target is rewritten. Returns false, leaving the
// file alone, when it cannot be written (the folder is missing, fileState is
// not Fine).
bool writeKey(const std::filesystem::path& file, const std::string& section, const std::string& key,
              const std::string& value);

}  // namespace ini
