#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace site {

struct SiteOptions {
    // Holds jzmd.txt, gxrz.txt, newpic/new.jpg, download.html and the count
    // database; nothing else of it is served.
    std::filesystem::path dataDir;
    std::string listenAddress = "127.0.0.1";
    int port = 0;  // 0 picks a free port
    // Today's date as the day counts are kept under; local date by default.
    std::function<std::string()> today;
    std::size_t threads = 32;
    // Where the counts are kept: empty for kDatabaseFile in the data folder,
    // or a postgresql:// URI that any number of servers may share.
    std::string database;
    // When not empty, this path answers a fixed text and touches no count:
    // the benchmark's measure of the HTTP layer alone.
    std::string fixedTextRoute;
};

// The program's web site: its text files, picture and download page from the
// data folder, presence and the online count, and the page-view counter.
class SiteServer {
public:
    // Opens the count database; throws std::runtime_error when the data
    // folder or the database is unusable or cannot be reached.
    explicit SiteServer(SiteOptions options);
    ~SiteServer();
    SiteServer(const SiteServer&) = delete;
    SiteServer& operator=(const SiteServer&) = delete;

    // Binds the listening socket; returns the port, or -1 when it cannot.
    int bind();
    // Serves until stop(); bind() must have succeeded.
    void run();
    // bind() and run() on a thread of the server's own; returns the port or -1.
    int start();
    // Ends run() (from any thread) and joins the thread start() made.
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
