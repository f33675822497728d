#include "platform/FileModes.h"

#include <fstream>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace {

// The kernel reports the umask in /proc; umask() itself can only be read by
// setting it, which would race with other threads creating files.
mode_t readUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

mode_t newFileMode() {
    static std::once_flag once;
    static mode_t mode = 0644;
    std::call_once(once, [] { mode = 0666 & ~readUmask(); });
    return mode;
}
