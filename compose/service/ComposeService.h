#pragma once

#include "platform/Limits.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <string>

namespace service {

// How a composer service is set up: mugsmith-compose --serve's flags.
struct ServiceOptions {
    std::string listen = "127.0.0.1";
    int port = 8790;
    QString assets;  // a folder in cache/ layout; the built-in starter pack when empty
    std::size_t workers = 0;  // the cores when 0
    std::size_t queuePerWorker = 8;
    std::chrono::milliseconds deadline{20000};
    // How long pictures being made at SIGTERM get to be finished.
    std::chrono::milliseconds grace{8000};
    std::size_t maxBodyBytes = kMaxUploadBytes;
    std::size_t maxConnections = 1000;
    std::size_t maxPerAddress = 128;
    // What the whole process may hold, shared out between request bodies,
    // kept pictures and the pictures of scenes being made.
    std::size_t memoryBytes = std::size_t(1024) << 20;
    // A GIF larger is cut to fit, and its answer says so (X-Mugsmith-Note).
    long long maxGifBytes = kMaxSavedMovingBytes;
};

// Serves pictures, the asset listing and the page until SIGTERM or SIGINT;
// the process's exit code. Writes "listening on ADDRESS:PORT" as its first
// line on standard output once requests are taken.
int runService(const ServiceOptions& options);

}  // namespace service
