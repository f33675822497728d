#pragma once

#include <QByteArray>

#include <filesystem>
#include <string>

namespace safewrite {

// Whether the bytes reach the disk before the name points at them.
// Unflushed, the old file goes before the new one takes its name, and a
// crash soon after may leave the name empty or missing (never a partial
// file while the system runs); the write is then several times faster,
// which a caller that can make its file again may prefer.
enum class Durability { Flushed, Unflushed };

// Writes bytes so that the target appears whole or not at all: a temporary
// file in the target's folder, flushed to disk, then renamed into place
// (replacing an existing file). On failure nothing is left behind and error
// says why in a few words.
bool replaceFile(const std::filesystem::path& target, const QByteArray& bytes, std::string* error = nullptr,
                 Durability durability = Durability::Flushed);

// The same, but never replaces: puts the bytes under folder/<n><extension>
// (extension with its dot) with the first n from `number` upward whose name
// is free at the moment of the rename. On success number holds the n used.
bool createNumberedFile(const std::filesystem::path& folder, int& number, const std::string& extension,
                        const QByteArray& bytes, std::filesystem::path* written = nullptr,
                        std::string* error = nullptr);
// createNumberedFile with ".jpg".
bool createNumberedJpeg(const std::filesystem::path& folder, int& number, const QByteArray& bytes,
                        std::filesystem::path* written = nullptr, std::string* error = nullptr);

}  // namespace safewrite
