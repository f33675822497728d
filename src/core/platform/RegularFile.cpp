/*
 * Reads files into memory under a size bound, in two ways. The descriptor reader checks type and
 * size with fstat on the open file and gives empty bytes for what it refuses; the stream reader
 * takes what opens and stops at the limit.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

QByteArray readRegularFile(const std::string& path, long long maxBytes) {
    return readRegularFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), maxBytes);
}

QByteArray readRegularFile(int fd, long long maxBytes) {
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= maxBytes) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            // A signal came before any byte was read: the read is tried again, not taken for the
            // end.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);  // a file that shrank meanwhile
    }
    ::close(fd);
    return bytes;
}

bool readAtMost(const std::filesystem::path& file, std::size_t limit, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.clear();
    // The file's size as the first guess, doubled while more comes (a file
    // that grows meanwhile), never past the limit.
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // One byte more than the size, so the first read already meets the end: a 10-byte file is
    // asked for 11, gives 10 and ends the loop.
    std::size_t step = ec ? std::size_t{4096} : static_cast<std::size_t>(size) + 1;
    while (out.size() < limit) {
        const std::size_t have = out.size();
        const std::size_t want = std::min(limit - have, std::max(step, have));
        out.resize(have + want);
        in.read(out.data() + have, static_cast<std::streamsize>(want));
        // Cut back to what came, since the next round appends at out.size().
        out.resize(have + static_cast<std::size_t>(in.gcount()));
        if (!in) break;
        step = want;
    }
    return true;
}
