#pragma once

#include "http/HttpMessage.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace http {

// A small, strict HTTP/1.1 server for fixed routes (GET, HEAD and POST). One thread watches every
// connection (epoll), reads request heads within HttpLimits and their
// deadlines, so a slow client costs a socket and never a thread; whole
// requests go to a fixed pool of workers through a bounded queue. When the
// connections or the queue are full the client gets 503 at once. Each reply
// leaves in one write with TCP_NODELAY set; connections are kept alive.
class HttpServer {
public:
    // Whether a GET changes state. A route that does answers HEAD with 405:
    // HEAD changes nothing.
    enum class Effect { ReadOnly, Changes };

    HttpServer(HttpLimits limits, std::size_t workers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Answers GET (and HEAD, when read-only) of exactly `path` (decoded, the
    // query aside) with `handler`; methods without a route get 405 with
    // Allow, other paths 404. A handler that throws gets 500 with an empty
    // body, and a log line. Routes are set up before run().
    void route(std::string path, Handler handler, Effect effect = Effect::ReadOnly);
    // The same with a handler that replies when it can; one that throws
    // before it replied gets 500. stop() waits up to 2 s for the replies
    // still owed, then drops them; a reply given later is ignored.
    void routeDeferred(std::string path, DeferredHandler handler, Effect effect = Effect::ReadOnly);
    // GET and HEAD of every path below `prefix` (which ends in '/') that
    // has no route of its own, such as the items of a listing that may
    // change while the server runs.
    void routeUnder(std::string prefix, Handler handler);
    // POST of `path`: the handler gets the whole body in Request::body
    // (framed by Content-Length, at most HttpLimits::body bytes: a longer
    // one is answered 413 from its head, before it is read).
    void routePost(std::string path, Handler handler);
    void routePostDeferred(std::string path, DeferredHandler handler);

    // Log lines (a failing handler, replies dropped at stop) go to standard
    // error as "<name>: ..."; "http" unless set.
    void setLogName(std::string name);

    // Fills the body of each answer the server makes on its own (404, 405,
    // 408, 413, 431, 500, 503 and the like) from its status, e.g. with an
    // API's error object. Unless set, the refusals of a request (400, 408,
    // 413, 414, 431, 501, 503, 505) have a line of plain text saying what
    // was wrong, and 404, 405 and 500 an empty body; the fill gets that
    // text as the body and may keep it or use it.
    void setErrorBody(std::function<void(Response&)> fill);

    // Binds and listens; returns the port (`port` 0 picks a free one), or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); bind() must have succeeded.
    void run();
    // Stops taking connections at once, from any thread: new clients are
    // refused by the system (and try another server) while the open
    // connections are served on until stop().
    void stopListening();
    // Ends run() from any thread, also before it began: listening ends, every
    // connection is closed, requests being answered are finished and the
    // workers joined; requests read and still queued are answered 503. Replies already given are written first, for a
    // moment at most.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace http
