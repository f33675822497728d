/*
 * Passes AssetFolder's listings on as plain strings and adds two text helpers for names. Both
 * listing functions append to the caller's vector and leave order and choice of entries to
 * AssetFolder.
 */
#include "assets/FolderListing.h"

#include "platform/AssetFolder.h"
#include "platform/Pumping.h"

#include <cctype>

namespace {

// tolower is undefined for negative values other than EOF, and bytes of UTF-8 names can be
// negative as char.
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
            // Lets the last "*" take one more character and retries: for "*.png" and "a.b.png" the
            // first "." matches, "b" fails against "p", and the star grows until it holds "a.b".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int ListFiles(const AssetFolder& root, const std::string& folder, std::vector<std::string>& result, bool withPath) {
    // Keeps the windows alive while a large folder is listed.
    const std::vector<std::string> names = root.pictures(folder, [] { PumpMessages(); });
    const std::string base = (root.path() / folder).string();
    // An empty folder makes the joined path end in "/" already ("/a" gives "/a/"), so no second
    // one is added.
    const bool slash = !base.empty() && base.back() == '/';
    for (const std::string& name : names) result.push_back(withPath ? base + (slash ? "" : "/") + name : name);
    return static_cast<int>(result.size());
}

void ListSubfolders(const AssetFolder& root, const std::string& folder, std::vector<std::string>& result) {
    const std::vector<std::string> names = root.subfolders(folder);
    result.insert(result.end(), names.begin(), names.end());
}

std::string TextAfterLast(const std::string& text, const std::string& separator) {
    if (separator.empty()) return {};
    const size_t at = text.rfind(separator);
    if (at == std::string::npos) return {};
    return text.substr(at + separator.size());
}
