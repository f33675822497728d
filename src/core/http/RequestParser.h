#pragma once

#include "http/HttpMessage.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace http {

// What the start of a connection's input holds.
struct ParsedHead {
    enum class Kind {
        Incomplete,  // read on
        Complete,    // `request` (without its body) and the lengths below
        Refused,     // answer `status` and close: nothing after it is read
    };
    Kind kind = Kind::Incomplete;
    int status = 0;
    // For a refusal, what was wrong, in a few words for the client.
    std::string why;
    Request request;
    std::size_t headLength = 0;  // up to and with the empty line
    std::size_t bodyLength = 0;
    // The client waits for "100 Continue" before it sends the body.
    bool expectsContinue = false;
};

// Reads one request head from `input` strictly: every line ends in CRLF, a
// single space between the three parts of the request line, header names
// without space before the colon, no folded lines, exactly one Host in
// HTTP/1.1 (at most one in 1.0). A method it does not know gets 501, a
// version other than 1.0 and 1.1 505. A body is framed by one plain decimal
// Content-Length only: Transfer-Encoding, a repeated or malformed
// Content-Length and a GET or HEAD with a body are refused, since two
// readers could frame such a message differently; a body over the limit is
// refused from its head (413).
//
// The verdict never depends on how the input was split: a head read in
// pieces is either incomplete or gets what the whole head gets.
ParsedHead parseHead(std::string_view input, const HttpLimits& limits);

// %XX escapes decoded (and '+' as a space when `plusIsSpace`); a malformed
// escape is kept as it is.
std::string percentDecode(std::string_view text, bool plusIsSpace);
// A target's path decoded for routing: every escape but %2F, which stays as
// sent (so "/a%2Fb" is not the route "/a/b").
std::string decodePath(std::string_view path);

}  // namespace http
