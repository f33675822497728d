#include "platform/Ini.h"

#include "platform/FileModes.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ini {
namespace {

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Reads at most kMaxFileBytes, cut after the last whole line within them.
// `cut` tells whether the file held more.
bool readCapped(const std::filesystem::path& file, std::string& out, bool* cut = nullptr) {
    if (!readAtMost(file, kMaxFileBytes + 1, out)) return false;
    const bool more = out.size() > kMaxFileBytes;
    if (more) {
        out.resize(kMaxFileBytes);
        const size_t lastLineEnd = out.rfind('\n');
        out.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
    }
    if (cut) *cut = more;
    return true;
}

// One line of the file with its own line end, so writing keeps CRLF, LF and
// a missing final line break exactly as they were.
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({content.substr(pos), ""});
            break;
        }
        const bool crlf = nl > pos && content[nl - 1] == '\r';
        const size_t textEnd = crlf ? nl - 1 : nl;
        lines.push_back({content.substr(pos, textEnd - pos), crlf ? "\r\n" : "\n"});
        pos = nl + 1;
    }
    return lines;
}

// "[name]" gives name; anything else gives nullopt-like false.
bool sectionName(const std::string& line, std::string& name) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    const auto close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

bool keyOf(const std::string& line, std::string& key, std::string& value) {
    const std::string t = trim(line);
    if (t.empty() || t.front() == ';') return false;
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    return !key.empty();
}

std::string unquote(const std::string& v) {
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

}  // namespace

FileState fileState(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return FileState::Fine;  // missing: made when written
    // No write bit at all counts too: root may write anything.
    if (!S_ISREG(st.st_mode) || ::access(file.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
        return FileState::ReadOnly;
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) return FileState::TooLarge;
    return FileState::Fine;
}

std::string readKey(const std::filesystem::path& file, const std::string& section, const std::string& key) {
    std::string content;
    if (!readCapped(file, content)) return {};
    // Line by line in place: a file of a million short lines costs no list.
    bool inSection = false;
    std::string text, name, k, v;
    for (size_t pos = 0; pos < content.size();) {
        size_t nl = content.find('\n', pos);
        if (nl == std::string::npos) nl = content.size();
        text.assign(content, pos, nl - pos);
        pos = nl + 1;
        if (sectionName(text, name)) {
            inSection = equalsNoCase(name, section);
            continue;
        }
        if (inSection && keyOf(text, k, v) && equalsNoCase(k, key)) return unquote(v);
    }
    return {};
}

bool writeKey(const std::filesystem::path& file, const std::string& section, const std::string& key,
              const std::string& value) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Through a symbolic link its target is rewritten; the link stays.
    fs::path target = file;
    if (fs::is_symlink(file, ec)) {
        target = fs::weakly_canonical(file, ec);
        if (ec) return false;
    }
    const auto folder = target.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) return false;

    // A file that may not be written, is cut when read or cannot be read is
    // left alone: rewriting it would lose keys or override its owner.
    if (fileState(target) != FileState::Fine) return false;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    std::string content;
    if (!readCapped(target, content) && exists) return false;
    std::vector<Line> lines = splitLines(content);

    // New lines follow the file's own line ends.
    std::string eol = "\r\n";
    for (const Line& l : lines) {
        if (!l.end.empty()) {
            eol = l.end;
            break;
        }
    }

    bool inSection = false;
    long sectionStart = -1;
    long lastKeyInSection = -1;
    bool replaced = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (sectionName(lines[i].text, name)) {
            if (inSection) break;  // left our section without finding the key
            inSection = equalsNoCase(name, section);
            if (inSection) sectionStart = static_cast<long>(i);
            continue;
        }
        std::string k, v;
        if (inSection && keyOf(lines[i].text, k, v)) {
            lastKeyInSection = static_cast<long>(i);
            if (equalsNoCase(k, key)) {
                lines[i].text = k + "=" + value;
                replaced = true;
                break;
            }
        }
    }

    if (!replaced) {
        const Line newLine{key + "=" + value, eol};
        if (sectionStart < 0) {
            if (!lines.empty() && lines.back().end.empty()) lines.back().end = eol;
            lines.push_back({"[" + section + "]", eol});
            lines.push_back(newLine);
        } else {
            const long after = lastKeyInSection >= 0 ? lastKeyInSection : sectionStart;
            if (lines[after].end.empty()) lines[after].end = eol;
            lines.insert(lines.begin() + after + 1, newLine);
        }
    }

    std::string out;
    for (const Line& l : lines) out += l.text + l.end;

    // Temporary file in the same folder, then rename over the old file.
    std::string tmpl = (target.string() + ".XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    const char* data = out.data();
    size_t left = out.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // The file keeps its mode; a new one gets the usual mode, not mkstemp's.
    ::fchmod(fd, exists ? (st.st_mode & 07777) : newFileMode());
    ::close(fd);
    if (!ok || std::rename(name.data(), target.c_str()) != 0) {
        std::remove(name.data());
        return false;
    }
    return true;
}

}  // namespace ini
