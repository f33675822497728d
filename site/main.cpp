// mugsmith-site: the program's web site.
//   mugsmith-site --port N --data DIR [--listen ADDRESS]
//                 [--max-connections N] [--max-per-address N] [--max-counters N]
//                 [--database postgresql://...]
// Counts go to DIR/site.sqlite, or with --database to that PostgreSQL
// database, which any number of these servers may share. Prints
// "listening on ADDRESS:PORT" once it serves (--port 0 picks a free port);
// SIGINT or SIGTERM ends it.
#include "CountStore.h"
#include "SiteServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

const char* const kUsage =
    "usage: mugsmith-site --port N --data DIR [--listen ADDRESS] [--max-connections N] [--max-per-address N]\n"
    "                     [--max-counters N] [--database postgresql://...]\n"
    "       mugsmith-site --help\n";

int usage() {
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    site::SiteOptions options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
            havePort = true;
        } else if (arg == "--data") {
            options.dataDir = value;
        } else if (arg == "--listen") {
            options.listenAddress = value;
        } else if (arg == "--max-connections" || arg == "--max-per-address" || arg == "--max-counters") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            const long most = arg == "--max-counters" ? 1000000000L : 1000000L;
            if (value.empty() || *end != '\0' || n < 1 || n > most) return usage();
            if (arg == "--max-counters")
                options.maxCounters = n;
            else
                (arg == "--max-connections" ? options.limits.connections : options.limits.connectionsPerAddress) =
                    static_cast<std::size_t>(n);
        } else if (arg == "--database") {
            if (!site::isPostgresUri(value)) return usage();
            options.database = value;
        } else {
            return usage();
        }
    }
    if (!havePort || options.dataDir.empty()) return usage();

    // Block the stop signals in every thread; one thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Each connection is a descriptor: take all the system grants, so that
    // the server's own connection limit is the one that applies.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    try {
        site::SiteServer server(options);
        if (server.start() < 0) {
            std::cerr << "mugsmith-site: cannot listen on " << options.listenAddress << ":" << options.port << "\n";
            return 1;
        }
        std::cout << "listening on " << options.listenAddress << ":" << server.port() << std::endl;
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "mugsmith-site: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
