#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small text routines the online code shares. Texts are UTF-8; positions
// count bytes from 1.
//
// A cookie string is items "name=value" joined by "; " (a=1; b=2). A
// cookie's name is the part of its item before the first "=", trimmed of
// spaces, or the whole item when it has no "=".
//
// GBK: peers that send GBK are decoded with textcodec::gbkToUtf8 and a
// request body goes out through textcodec::utf8ToGbk (platform/TextCodec).

// The text between `startMarker` and the next `endMarker` after it, the
// search beginning at byte `startPosition` (from 1). Empty when either
// marker is missing. In both markers "#引号" stands for a double quote.
// `ignoreCase` ignores ASCII letter case.
std::string TextBetween(std::string_view text, std::string startMarker, std::string endMarker,
                        long startPosition = 1, bool ignoreCase = false);

// Offset (from 0) of `what` in `text` at or after `from`; npos when it is
// missing. `ignoreCase` ignores ASCII letter case.
std::size_t findText(std::string_view text, std::string_view what, std::size_t from = 0, bool ignoreCase = false);

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignoreCase = false);

// `text` with every "#引号" replaced by a double quote, the way patterns and
// markers write a quote mark.
std::string replaceQuoteMarks(std::string text);

std::string CookieName(std::string_view item);

// True when an item of `items` has the cookie name `name` (exact case).
bool HasCookieName(const std::vector<std::string>& items, std::string_view name);

// Splits `text` at `separator`, keeps the first of identical items and joins
// them again with it.
std::string RemoveDuplicateItems(std::string_view text, std::string_view separator);

// Merges newly received cookies into the current cookie string: spaces
// (ASCII and U+3000) are removed from both (both variables keep the
// space-free texts), received items come first, a current item stays only
// when no received item has its name, items whose value is "deleted" are
// dropped, and identical items are kept once. `current` receives the result,
// which is also returned. Empty items (";;") are skipped.
std::string MergeCookies(std::string& current, std::string& received);

// The bytes of a page that is written in UTF-8, as our text: sequences that
// are not UTF-8 are dropped. (The program's text is UTF-8 itself, so this is
// the whole conversion such a page needs.)
std::string textFromUtf8Bytes(std::string_view bytes);
