#include "assets/FolderListing.h"

#include "platform/NaturalOrder.h"
#include "platform/Pumping.h"

#include <algorithm>

#include <cctype>

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool NameMatches(const std::string& name, const std::string& pattern) {
    // Iterative wildcard match with one backtrack point for the last "*".
    size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int ListFiles(const std::filesystem::path& folder, const std::string& pattern, std::vector<std::string>& result,
              bool withPath) {
    return ListFiles(folder, std::vector<std::string>{pattern}, result, withPath);
}

int ListFiles(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
              std::vector<std::string>& result, bool withPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Only regular files (a link to one counts): a FIFO, device or socket
        // named like a picture is no picture, and opening one may block.
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        const std::string name = it->path().filename().string();
        bool matches = false;
        for (const std::string& pattern : patterns) matches = matches || NameMatches(name, pattern);
        if (!matches) continue;
        names.push_back(name);
        // Keeps the windows alive while a large folder is listed.
        PumpMessages();
    }
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& name : names) result.push_back(withPath ? (folder / name).string() : name);
    return static_cast<int>(result.size());
}

void ListSubfolders(const std::filesystem::path& folder, std::vector<std::string>& result) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<std::string> names;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), naturalLess);
    result.insert(result.end(), names.begin(), names.end());
}

std::string TextAfterLast(const std::string& text, const std::string& separator) {
    if (separator.empty()) return {};
    const size_t at = text.rfind(separator);
    if (at == std::string::npos) return {};
    return text.substr(at + separator.size());
}
