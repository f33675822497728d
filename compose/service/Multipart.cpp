/*
 * Cuts a multipart/form-data body into its parts. formBoundary takes the boundary from the
 * Content-Type header, and parseForm then walks the body from one delimiter to the next; both read
 * `value; key=value` headers through splitParameters. Names and types are copied, but the contents
 * are views, so the body must outlive the parts.
 */
#include "Multipart.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace service {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // Takes unsigned char because std::tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// `value; key=value; key="quoted value"`: the leading value (lowercase) and
// the parameters (keys lowercase). False when a quote is left open.
bool splitParameters(std::string_view header, std::string& value,
                     std::vector<std::pair<std::string, std::string>>& params) {
    // Quotes are handled before the next semicolon is looked for, so in `form-data; name="a;b"`
    // the name comes out as a;b and not as "a.
    const size_t semicolon = header.find(';');
    value = lower(trim(header.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) return true;
    std::string_view rest = header.substr(semicolon + 1);
    while (!rest.empty()) {
        rest = trim(rest);
        const size_t eq = rest.find('=');
        const size_t end = rest.find(';');
        // In "foo; boundary=x" the semicolon at 3 comes before the equals sign at 13, so foo has
        // no value and reading goes on behind it.
        if (eq == std::string_view::npos || (end != std::string_view::npos && end < eq)) {
            // A bare word: skipped.
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
            continue;
        }
        const std::string key = lower(trim(rest.substr(0, eq)));
        rest.remove_prefix(eq + 1);
        rest = trim(rest);
        std::string v;
        if (!rest.empty() && rest.front() == '"') {
            size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // A backslash takes the next character literally, so "a\"b" yields a"b and the
                // inner quote does not end the value.
                if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
                v += rest[i];
            }
            if (i >= rest.size()) return false;
            rest.remove_prefix(i + 1);
            const size_t next = rest.find(';');
            // Whatever stands between the closing quote and the next semicolon is dropped.
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        } else {
            const size_t next = rest.find(';');
            v = std::string(trim(rest.substr(0, next)));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
        }
        params.emplace_back(key, std::move(v));
    }
    return true;
}

}  // namespace

std::optional<std::string> formBoundary(std::string_view contentType) {
    std::string type;
    std::vector<std::pair<std::string, std::string>> params;
    if (!splitParameters(contentType, type, params) || type != "multipart/form-data") return std::nullopt;
    for (const auto& [key, value] : params) {
        // The first boundary parameter decides. Its value keeps its case, unlike the keys, because
        // delimiters in the body are compared byte by byte.
        if (key != "boundary") continue;
        // RFC 2046: 1 to 70 characters, not ending in a space.
        if (value.empty() || value.size() > 70 || value.back() == ' ') return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<std::vector<FormPart>> parseForm(std::string_view body, std::string_view boundary, std::string& error) {
    // For the boundary xyz these are "--xyz" and the same with a line end before it. That line end
    // belongs to the delimiter, so it does not end up in the part before.
    const std::string delimiter = "--" + std::string(boundary);
    const std::string inner = "\r\n" + delimiter;
    // What comes before the first delimiter (a preamble) is ignored.
    size_t at;
    // The body may open with the delimiter directly, with no line end before it, so this case is
    // tested apart from the search.
    if (body.substr(0, delimiter.size()) == delimiter) {
        at = delimiter.size();
    } else {
        const size_t first = body.find(inner);
        if (first == std::string_view::npos) {
            error = "the form has no part";
            return std::nullopt;
        }
        at = first + inner.size();
    }
    std::vector<FormPart> parts;
    std::set<std::string> names;
    // At the top of each round `at` lies right behind a delimiter and at most at the body's end,
    // so substr cannot throw. Two dashes there close the form, a line end opens another part, and
    // a body that stops there is refused.
    for (;;) {
        if (body.substr(at, 2) == "--") return parts;  // the closing delimiter; an epilogue is ignored
        if (body.substr(at, 2) != "\r\n") {
            error = "the form's boundary is not followed by a line end";
            return std::nullopt;
        }
        at += 2;
        const size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos) {
            error = "a part of the form has no end to its headers";
            return std::nullopt;
        }
        FormPart part;
        bool disposition = false;
        // Keeps the line end of the last header, so every line in `head` has one and the find
        // below succeeds. A part without headers leaves an empty line, which is refused for its
        // missing colon.
        std::string_view head = body.substr(at, headEnd + 2 - at);
        while (!head.empty()) {
            const size_t eol = head.find("\r\n");
            const std::string_view line = head.substr(0, eol);
            head.remove_prefix(eol + 2);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) {
                error = "a part of the form has a malformed header";
                return std::nullopt;
            }
            const std::string name = lower(trim(line.substr(0, colon)));
            const std::string_view value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                std::string kind;
                std::vector<std::pair<std::string, std::string>> params;
                if (!splitParameters(value, kind, params) || kind != "form-data") {
                    error = "a part of the form is not form-data";
                    return std::nullopt;
                }
                for (const auto& [key, v] : params) {
                    // The flag is set by the name, not by the header alone, so a
                    // Content-Disposition without a name is refused below.
                    if (key == "name") part.name = v, disposition = true;
                    if (key == "filename") part.fileName = v;
                }
            } else if (name == "content-type") {
                part.contentType = lower(value);
            }
        }
        if (!disposition || part.name.empty()) {
            error = "a part of the form has no name";
            return std::nullopt;
        }
        // Callers may put the parts into a map by name without losing one.
        if (!names.insert(part.name).second) {
            error = "the form has two parts named \"" + part.name + "\"";
            return std::nullopt;
        }
        const size_t contentStart = headEnd + 4;
        // An empty part still needs its own line end before the delimiter: the content then starts
        // where `inner` is found and has length 0.
        const size_t contentEnd = body.find(inner, contentStart);
        if (contentEnd == std::string_view::npos) {
            error = "the form ends without its closing boundary";
            return std::nullopt;
        }
        part.content = body.substr(contentStart, contentEnd - contentStart);
        parts.push_back(std::move(part));
        at = contentEnd + inner.size();
    }
}

}  // namespace service
