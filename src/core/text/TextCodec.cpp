/*
 * Converts text between UTF-8 and other charsets through iconv, and decides by validation which of
 * the two a user's file is in. The public converters all run through one loop that drops what it
 * cannot convert, so they fail only when iconv does not know a charset. No state is kept between
 * calls.
 */
#include "text/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace textcodec {

namespace {

// Leaves out untouched when it returns false. Otherwise out is cleared before in is read, so in
// must not view out's own storage.
bool convert(std::string_view in, const std::string& from, const std::string& to, std::string& out) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    // Two GBK bytes often become three in UTF-8, hence the half extra; a longer result just grows
    // the string.
    out.reserve(in.size() * 3 / 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, sizeof buf - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            // The buffer is full but already appended, and iconv has advanced src, so the next
            // round resumes there.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one byte of the input and go on.
            if (srcLeft == 0) break;
            ++src;
            --srcLeft;
        }
    }
    // A null input makes iconv write any closing shift sequence, which stateful charsets such as
    // ISO-2022-JP need.
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    iconv_close(cd);
    return true;
}

}  // namespace

bool toUtf8(std::string_view bytes, const std::string& charset, std::string& out) {
    return convert(bytes, charset, "UTF-8", out);
}

bool fromUtf8(std::string_view text, const std::string& charset, std::string& out) {
    return convert(text, "UTF-8", charset, out);
}

std::string gbkToUtf8(std::string_view gbk) {
    std::string out;
    // GB18030 is a superset of GBK and knows every byte sequence GBK does.
    if (!convert(gbk, "GB18030", "UTF-8", out)) return std::string(gbk);
    return out;
}

std::string utf8ToGbk(std::string_view utf8) {
    std::string out;
    // Without a converter the input comes back unchanged.
    if (!convert(utf8, "UTF-8", "GBK", out)) return std::string(utf8);
    return out;
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E4 BD A0 gives 4, then 0x13D, then 0x4F60.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string decodeUserTextFile(std::string_view bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        bytes.remove_prefix(3);
    }
    if (isValidUtf8(bytes)) return std::string(bytes);
    // The test must come first, since GB18030 would also accept many UTF-8 bytes and yield wrong
    // characters.
    return gbkToUtf8(bytes);
}

std::string_view upToFirstZero(std::string_view bytes) {
    const auto z = bytes.find('\0');
    return z == std::string_view::npos ? bytes : bytes.substr(0, z);
}

}  // namespace textcodec
