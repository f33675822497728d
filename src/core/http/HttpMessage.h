#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// What the server allows a client. Defaults are those of mugsmith-site.
struct HttpLimits {
    std::size_t connections = 1000;        // open connections in all
    std::size_t connectionsPerAddress = 128;  // open connections from one client address
    std::size_t queuedRequests = 256;      // requests read and waiting for a worker
    std::size_t requestLine = 8 * 1024;    // longer: 414
    std::size_t headerBytes = 16 * 1024;   // the header lines together; more: 431
    std::size_t headerCount = 100;         // more: 431
    std::size_t body = 4096;               // more: 413
    std::size_t requestsPerConnection = 1000;
    // A connection's first request, from the connect, and each later one,
    // from its first byte, must arrive whole within this; else 408.
    std::chrono::milliseconds requestTimeout{5000};
    // A body still coming after requestTimeout is given more time while it
    // comes at this rate at least (bytes a second, averaged from the head's
    // end, the first `bodyGrace` free), so that an honest upload of many
    // megabytes goes through and a trickling one is cut off.
    std::size_t bodyMinRate = 64 * 1024;
    std::chrono::milliseconds bodyGrace{1000};
    // The bodies of all connections together, from their heads until they
    // are answered; a head whose body would pass it is answered 503 at once.
    std::size_t bufferedBodies = std::size_t(256) << 20;
    // How long an open connection may wait idle for its next request.
    std::chrono::milliseconds keepAliveTimeout{5000};
    // The same while three quarters of `connections` are open. At the cap
    // itself a new connection closes the one idle the longest.
    std::chrono::milliseconds crowdedIdleTimeout{1000};
    // How long a client may take to read a reply.
    std::chrono::milliseconds writeTimeout{5000};
};

using Fields = std::vector<std::pair<std::string, std::string>>;

enum class HttpVersion { Http10, Http11 };

// One request as the server read it. Only a head that passed every check
// becomes a Request: one framing, known method, origin- or absolute-form target.
struct Request {
    std::string method;
    std::string target;  // as sent
    std::string path;    // percent-decoded (but %2F, kept as sent), without the query
    Fields params;       // the query's keys and values, decoded
    Fields headers;      // names as sent
    std::string body;
    HttpVersion version = HttpVersion::Http11;
    bool keepAlive = true;

    // The first value of query key `name`; empty when there is none.
    std::string param(std::string_view name) const;
    // The first value of header `name` (any case); empty when there is none.
    std::string header(std::string_view name) const;
};

struct Response {
    int status = 200;
    Fields headers;  // Content-Length and Connection are added when sent
    std::string body;

    void setContent(std::string content, std::string type);
    void setHeader(std::string name, std::string value);
};

// ASCII letters compared without case, as header names are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

using Handler = std::function<void(const Request&, Response&)>;

// Sends the reply to a request; callable from any thread, exactly once.
using Reply = std::function<void(Response)>;
// A handler that may answer later, e.g. once a write is durable, so that the
// request holds no worker meanwhile. It must take from the request what it
// needs before it replies (it may move the body out rather than copy it):
// the request is gone once the reply is given.
using DeferredHandler = std::function<void(Request&, Reply)>;

}  // namespace http
