/*
 * Searches, cuts and replaces text by bytes, and builds the cookie merging on top of that.
 * findText is the common base: replaceAll and TextBetween both search through it, and MergeCookies
 * combines replaceAll with the split, join and name helpers. Offsets are byte offsets from the
 * start of the whole text, and a missing marker gives empty text, not an error.
 */
#include "online/TextRoutines.h"

#include "text/TextCodec.h"

#include <algorithm>

namespace {

const std::string kQuoteMark = "#引号";
const std::string kFullWidthSpace = "\xE3\x80\x80";  // U+3000

// Bytes outside A to Z pass unchanged, so the parts of a multi-byte UTF-8 character are never
// altered.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The separator must not be empty, or the loop would never advance. Empty text gives no items,
// while "a;" split at ";" gives "a" and an empty item.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            items.emplace_back(text.substr(from));
            return items;
        }
        items.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) out += separator;
        out += items[k];
    }
    return out;
}

}  // namespace

std::size_t findText(std::string_view text, std::string_view what, std::size_t from, bool ignoreCase) {
    if (from > text.size()) return std::string_view::npos;
    if (!ignoreCase) return text.find(what, from);
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), what.begin(), what.end(),
                                [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    // An empty search text matches at the very end too, so there the end iterator is a real
    // position.
    if (it == text.end() && !what.empty()) return std::string_view::npos;
    return static_cast<std::size_t>(it - text.begin());
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase) {
    // An empty search text would match at the same place forever.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = findText(text, from, 0, ignoreCase); at != std::string_view::npos;
         at = findText(text, from, copied, ignoreCase)) {
        out.append(text.substr(copied, at - copied));
        out.append(to);
        // The search resumes after the replaced piece in the source, so inserted text is never
        // searched again.
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

std::string TextBetween(std::string_view text, std::string startMarker, std::string endMarker, long startPosition,
                        bool ignoreCase) {
    startMarker = replaceQuoteMarks(std::move(startMarker));
    endMarker = replaceQuoteMarks(std::move(endMarker));
    // Positions count from 1; anything below that searches from the beginning.
    const std::size_t from = startPosition < 1 ? 0 : static_cast<std::size_t>(startPosition - 1);
    const std::size_t start = findText(text, startMarker, from, ignoreCase);
    if (start == std::string_view::npos) return {};
    const std::size_t inner = start + startMarker.size();
    // The end marker is sought after the start marker, so both may be the same: "a|b|c" with "|"
    // twice gives "b".
    const std::size_t end = findText(text, endMarker, inner, ignoreCase);
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(inner, end - inner));
}

std::string replaceQuoteMarks(std::string text) {
    return replaceAll(text, kQuoteMark, "\"");
}

std::string CookieName(std::string_view item) {
    // An item without "=" is taken whole as the name.
    std::string_view name = item.substr(0, item.find('='));
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return std::string(name);
}

bool HasCookieName(const std::vector<std::string>& items, std::string_view name) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) { return CookieName(item) == name; });
}

// Whole items are compared exactly; the first of each stays, in its original order.
std::string RemoveDuplicateItems(std::string_view text, std::string_view separator) {
    if (separator.empty()) return std::string(text);
    std::vector<std::string> kept;
    for (std::string& item : split(text, separator)) {
        if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(std::move(item));
    }
    return join(kept, separator);
}

// Received cookies come first and win over current ones of the same name. Current "a=1; b=2; c=4"
// with received "b=3; a=deleted" gives "b=3; c=4". Both arguments are changed: each loses its
// spaces, and current also takes the result.
std::string MergeCookies(std::string& current, std::string& received) {
    for (std::string* s : {&current, &received}) {
        *s = replaceAll(replaceAll(*s, " ", ""), kFullWidthSpace, "");
    }
    std::vector<std::string> merged;
    for (std::string& item : split(received, ";")) {
        if (!item.empty()) merged.push_back(std::move(item));
    }
    for (std::string& item : split(current, ";")) {
        if (!item.empty() && !HasCookieName(merged, CookieName(item))) merged.push_back(std::move(item));
    }
    static constexpr std::string_view kDeleted = "=deleted";
    // Deleted items are dropped only after the merge, because until then they must keep the
    // current cookie of that name out.
    std::vector<std::string> live;
    for (std::string& item : merged) {
        if (!std::string_view(item).ends_with(kDeleted)) live.push_back(std::move(item));
    }
    current = RemoveDuplicateItems(join(live, "; "), "; ");
    return current;
}

std::string textFromUtf8Bytes(std::string_view bytes) {
    if (textcodec::isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    textcodec::toUtf8(bytes, "UTF-8", out);
    return out;
}
