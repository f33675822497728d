#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-8. Peers and old preset files speak GBK (or a
// charset a page names); these convert at that boundary.
namespace textcodec {

// Converts bytes in the named charset to UTF-8 with iconv. Returns false when
// the charset is unknown to iconv; bytes that do not convert are skipped.
bool toUtf8(std::string_view bytes, const std::string& charset, std::string& out);

// Converts UTF-8 text to the named charset; characters it cannot hold are
// skipped. Returns false when the charset is unknown.
bool fromUtf8(std::string_view text, const std::string& charset, std::string& out);

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

bool isValidUtf8(std::string_view bytes);

// A text file from a user: UTF-8 (a BOM is skipped), or GBK when the bytes
// are not valid UTF-8, so older preset files written in GBK still read.
std::string decodeUserTextFile(std::string_view bytes);

// The bytes up to the first zero byte, as a reply's text is taken.
std::string_view upToFirstZero(std::string_view bytes);

}  // namespace textcodec
