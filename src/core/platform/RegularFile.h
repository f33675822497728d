#pragma once

#include <QByteArray>

#include <cstddef>
#include <filesystem>
#include <string>

// The bytes of a regular file of at most `maxBytes` (and more than none), or
// empty. A FIFO or device is never opened in a way that could block
// (O_NONBLOCK, then checked on the open file), so a path swapped between a
// check and the read cannot hang the caller, and a huge file is not pulled
// into memory. Plain POSIX reads: this runs once per tile of a category.
QByteArray readRegularFile(const std::string& path, long long maxBytes);
// The same for a file already open as `fd`, which is closed here.
QByteArray readRegularFile(int fd, long long maxBytes);

// The first `limit` bytes of `file` (all of it when shorter) into `out`;
// false when it cannot be opened. The buffer grows with what is read, so a
// small file costs no more than its size whatever the limit. Callers that
// must tell a longer file ask for one byte more than they keep.
bool readAtMost(const std::filesystem::path& file, std::size_t limit, std::string& out);
