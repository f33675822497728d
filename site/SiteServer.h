#pragma once

#include "http/HttpMessage.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace site {

using http::Handler;
using http::HttpLimits;
using http::Reply;
using http::Request;
using http::Response;

struct SiteOptions {
    // Holds jzmd.txt, gxrz.txt, newpic/new.jpg, download.html and the count
    // database; nothing else of it is served.
    std::filesystem::path dataDir;
    std::string listenAddress = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    // Today's date as the day counts are kept under; local date by default.
    std::function<std::string()> today;
    // Workers that answer requests; reading and writing is done by one
    // thread of its own.
    std::size_t threads = 32;
    HttpLimits limits;
    // Further read-only routes on the same server, set up after the site's
    // own: one of the same path replaces it. E.g. fixedText() on the
    // counter's path measures the server without the count database.
    std::vector<std::pair<std::string, Handler>> extraRoutes;
    // Where the counts are kept: empty for kDatabaseFile in the data folder,
    // or a postgresql:// URI that any number of servers may share.
    std::string database;
    // Distinct counter ids the database may hold: a use of a new id beyond
    // them is refused (403) and counts nothing. Servers sharing a database
    // each hold to it, so together they may pass it by a few.
    long long maxCounters = 10000;
};

// A handler that answers `text` as plain text.
Handler fixedText(std::string text);

// The program's web site: its text files, picture and download page from the
// data folder, presence and the online count, and the page-view counter.
class SiteServer {
public:
    // Binds the listening socket, then opens the count database; throws
    // std::runtime_error when the port cannot be had (then the database is
    // not touched), or the data folder or the database is unusable or
    // cannot be reached.
    explicit SiteServer(SiteOptions options);
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // The port the constructor bound.
    int bind();
    // Serves until stop(); bind() must have succeeded.
    void run();
    // bind() and run() on a thread of the server's own; returns the port or -1.
    int start();
    // Ends run() (from any thread) and joins the thread start() made:
    // connections are closed at once, requests being answered finished.
    void stop();
    int port() const;

    // The file names below the data folder.
    static constexpr const char* kDatabaseFile = "site.sqlite";

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// Local date as YYYY-MM-DD.
std::string localDate();

}  // namespace site
