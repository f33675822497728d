#pragma once

#include "HttpMessage.h"

#include <cstddef>
#include <string_view>

namespace site {

// What the start of a connection's input holds.
struct ParsedHead {
    enum class Kind {
        Incomplete,  // read on
        Complete,    // `request` (without its body) and the lengths below
        Refused,     // answer `status` and close: nothing after it is read
    };
    Kind kind = Kind::Incomplete;
    int status = 0;
    Request request;
    std::size_t headLength = 0;  // up to and with the empty line
    std::size_t bodyLength = 0;
};

// Reads one request head from `input` strictly: every line ends in CRLF, a
// known method, a single space between the three parts of the request line,
// header names without space before the colon, no folded lines. A body is
// framed by one plain decimal Content-Length only: Transfer-Encoding, a
// repeated or malformed Content-Length and a GET or HEAD with a body are
// refused, since two readers could frame such a message differently.
ParsedHead parseHead(std::string_view input, const HttpLimits& limits);

// %XX escapes decoded (and '+' as a space when `plusIsSpace`); a malformed
// escape is kept as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace site
