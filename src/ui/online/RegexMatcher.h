#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A regular expression compiled with its options and run over one subject;
// the matches and their groups are then read by number, counted from 1.
//
// Engine: PCRE2 with ECMAScript-like settings. Case is ignored unless asked
// for, ^ and $ work per line by default, the dot never matches a line feed
// and there is no single-line mode. When pattern and subject are both valid
// UTF-8 the search works on characters; otherwise (raw page bytes, text cut
// in the middle of a character) it works on bytes. Positions are byte offsets.
//
// Nothing throws: an invalid pattern or a search the engine gives up on makes
// Search return false, and every read then gives empty text or 0, as does a
// match or group number past what the last search found.
//
// A matcher holds no thread state; one object must not be used from two
// threads at once. A copy holds the same results as the original.
class RegexMatcher {
public:
    // Compiles `pattern` and collects its matches in `subject` (all of them
    // when `global`, else the first). With `quoteMarks`, every "#引号" in the
    // pattern stands for a double quote. True when the search ran, also when
    // it found nothing.
    bool Search(const std::string& pattern, const std::string& subject, bool caseSensitive = false,
                bool multiline = true, bool global = true, bool quoteMarks = false);

    // The pattern of the last successful search (quote marks replaced).
    std::string Pattern() const;

    // The last subject with the matches of the last search replaced by
    // `replacement`, in which $& is the match, $1..$99 its groups, $` and $'
    // the text before and after it and $$ a dollar sign. Empty when there was
    // no successful search.
    std::string Replace(const std::string& replacement) const;

    int MatchCount() const;

    // Text of match i; `position` (optional) receives its byte offset counted
    // from 1, or 0 when there is no such match.
    std::string MatchText(int i, long* position = nullptr) const;

    // Text of group j of match i; empty (position 0) for a group that took no
    // part in the match.
    std::string SubMatchText(int i, int j, long* position = nullptr) const;

    // Number of groups of the first match; 0 when nothing matched.
    int SubMatchCount() const;

private:
    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
        bool set = false;
    };
    struct Match {
        Span whole;
        std::vector<Span> groups;
    };

    std::string textOf(const Span& s, long* position) const;

    bool searched_ = false;  // the last Search succeeded
    std::string pattern_;
    std::string subject_;
    std::vector<Match> matches_;
};
