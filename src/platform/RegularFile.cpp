/*
 * Reads a whole file through one descriptor, on which type and size are checked first; a file that
 * fails to open or fails the check gives an empty array.
 */
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray readRegularFile(const std::string& path, long long maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= maxBytes) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        // read() may deliver less than asked, so each turn continues at `got`; a call interrupted
        // by a signal is repeated.
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);  // a file that shrank meanwhile
    }
    ::close(fd);
    return bytes;
}
