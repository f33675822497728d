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

// The same for the file `name` of the open folder `folder` (a descriptor),
// so that the folder written into is the one opened, whatever its path
// names meanwhile. A symbolic link under `name` is replaced, not followed.
bool replaceFileAt(int folder, const std::string& name, const QByteArray& bytes, std::string* error = nullptr,
                   Durability durability = Durability::Flushed);

// The same, but never replaces: puts the bytes under folder/<n>.<extension>
// with the first n from `number` upward that no saved picture holds, of
// either kind (<n>.jpg and <n>.gif share the numbers), the name being free
// at the moment of the rename. On success number holds the n used.
bool createNumberedPicture(const std::filesystem::path& folder, int& number, const char* extension,
                           const QByteArray& bytes, std::filesystem::path* written = nullptr,
                           std::string* error = nullptr);
inline bool createNumberedJpeg(const std::filesystem::path& folder, int& number, const QByteArray& bytes,
                               std::filesystem::path* written = nullptr, std::string* error = nullptr) {
    return createNumberedPicture(folder, number, "jpg", bytes, written, error);
}

// The kinds of saved picture that share one sequence of numbers.
inline constexpr const char* kNumberedKinds[] = {"jpg", "gif"};

}  // namespace safewrite
