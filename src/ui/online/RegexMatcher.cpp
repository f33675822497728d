#include "online/RegexMatcher.h"

#include "online/TextRoutines.h"
#include "text/TextCodec.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

}  // namespace

bool RegexMatcher::Search(const std::string& pattern, const std::string& subject, bool caseSensitive,
                          bool multiline, bool global, bool quoteMarks) {
    searched_ = false;
    pattern_.clear();
    subject_.clear();
    matches_.clear();

    std::string pat = quoteMarks ? replaceQuoteMarks(pattern) : pattern;

    const bool utf = textcodec::isValidUtf8(pat) && textcodec::isValidUtf8(subject);
    // ECMAScript habits: \u and \x as there, an unset back reference matches
    // nothing, and without multiline $ means the very end.
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY;
    // Caseless, PCRE2 looks for the next start with one memchr per letter
    // case on every call; when one case is absent each call scans to the
    // end and a global search turns quadratic. Trying every position instead
    // keeps it linear.
    if (!caseSensitive) options |= PCRE2_CASELESS | PCRE2_NO_START_OPTIMIZE;
    if (multiline) options |= PCRE2_MULTILINE;
    if (utf) options |= PCRE2_UTF;

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
    if (!context) return false;
    // Only the line feed ends a line, so the dot matches everything else
    // (a carriage return included) whatever the library was built with.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(),
                                                                options, &error, &errorOffset, context.get()));
    if (!code) return false;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data) return false;
    uint32_t groupCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groupCount);

    const auto* subj = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const std::size_t length = subject.size();
    std::vector<Match> found;
    std::size_t start = 0;
    uint32_t flags = 0;
    while (start <= length) {
        // The subject was checked once above; PCRE2 would check it again on
        // every call, which makes a global search quadratic.
        const uint32_t check = utf ? PCRE2_NO_UTF_CHECK : 0;
        const int rc = pcre2_match(code.get(), subj, length, start, flags | check, data.get(), nullptr);
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (flags == 0) break;
            // No non-empty match at the place of an empty one: step over one
            // character and search on.
            ++start;
            if (utf) {
                while (start < length && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80) ++start;
            }
            flags = 0;
            continue;
        }
        if (rc < 0) return false;  // the engine gave up (limits): no result
        if (ov[0] > ov[1]) break;  // \K tricks can put the start past the end
        Match m;
        m.whole = {ov[0], ov[1], true};
        m.groups.resize(groupCount);
        for (uint32_t g = 1; g <= groupCount && static_cast<int>(g) < rc; ++g) {
            if (ov[2 * g] != PCRE2_UNSET) m.groups[g - 1] = {ov[2 * g], ov[2 * g + 1], true};
        }
        found.push_back(std::move(m));
        if (!global) break;
        start = ov[1];
        flags = ov[0] == ov[1] ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }

    searched_ = true;
    pattern_ = std::move(pat);
    subject_ = subject;
    matches_ = std::move(found);
    return true;
}

std::string RegexMatcher::Pattern() const { return pattern_; }

std::string RegexMatcher::Replace(const std::string& replacement) const {
    if (!searched_) return {};
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : matches_) {
        out.append(subject_, copied, m.whole.start - copied);
        for (std::size_t k = 0; k < replacement.size(); ++k) {
            const char c = replacement[k];
            if (c != '$' || k + 1 >= replacement.size()) {
                out += c;
                continue;
            }
            const char n = replacement[k + 1];
            if (n == '$') {
                out += '$';
                ++k;
            } else if (n == '&') {
                out.append(subject_, m.whole.start, m.whole.end - m.whole.start);
                ++k;
            } else if (n == '`') {
                out.append(subject_, 0, m.whole.start);
                ++k;
            } else if (n == '\'') {
                out.append(subject_, m.whole.end, std::string::npos);
                ++k;
            } else if (n >= '0' && n <= '9') {
                // Two digits when they name a group, else one; $0 and numbers
                // past the groups stay as written.
                std::size_t group = static_cast<std::size_t>(n - '0');
                std::size_t used = 1;
                if (k + 2 < replacement.size() && replacement[k + 2] >= '0' && replacement[k + 2] <= '9') {
                    const std::size_t two = group * 10 + static_cast<std::size_t>(replacement[k + 2] - '0');
                    if (two >= 1 && two <= m.groups.size()) {
                        group = two;
                        used = 2;
                    }
                }
                if (group >= 1 && group <= m.groups.size()) {
                    const Span& s = m.groups[group - 1];
                    if (s.set) out.append(subject_, s.start, s.end - s.start);
                    k += used;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        copied = m.whole.end;
    }
    out.append(subject_, copied, std::string::npos);
    return out;
}

int RegexMatcher::MatchCount() const { return static_cast<int>(matches_.size()); }

std::string RegexMatcher::textOf(const Span& s, long* position) const {
    if (position) *position = s.set ? static_cast<long>(s.start) + 1 : 0;
    if (!s.set) return {};
    return subject_.substr(s.start, s.end - s.start);
}

std::string RegexMatcher::MatchText(int i, long* position) const {
    if (i < 1 || i > MatchCount()) return textOf(Span{}, position);
    return textOf(matches_[static_cast<std::size_t>(i - 1)].whole, position);
}

std::string RegexMatcher::SubMatchText(int i, int j, long* position) const {
    if (i < 1 || i > MatchCount()) return textOf(Span{}, position);
    const Match& m = matches_[static_cast<std::size_t>(i - 1)];
    if (j < 1 || j > static_cast<int>(m.groups.size())) return textOf(Span{}, position);
    return textOf(m.groups[static_cast<std::size_t>(j - 1)], position);
}

int RegexMatcher::SubMatchCount() const {
    return matches_.empty() ? 0 : static_cast<int>(matches_.front().groups.size());
}
