#pragma once

#include <QByteArray>

#include <string>

// The bytes of a regular file of at most `maxBytes` (and more than none), or
// empty. A FIFO or device is never opened in a way that could block
// (O_NONBLOCK, then checked on the open file), so a path swapped between a
// check and the read cannot hang the caller, and a huge file is not pulled
// into memory. Plain POSIX reads: this runs once per tile of a category.
QByteArray readRegularFile(const std::string& path, long long maxBytes);
