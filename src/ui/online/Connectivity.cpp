/*
 * Judges the connection either from the flags in the system's interface list or from one HTTP
 * request. The interface tests send nothing, so they tell that a link is up, not that a host can
 * be reached.
 */
#include "online/Connectivity.h"

#include "online/HttpRequest.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstring>

namespace {

template <typename Pred>
bool anyInterface(Pred pred) {
    ifaddrs* list = nullptr;
    // A failed query counts as no matching interface.
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (a->ifa_name) found = pred(a->ifa_name, a->ifa_flags);
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

bool HasInternetConnection() {
    return anyInterface([](const char*, unsigned flags) {
        return (flags & IFF_LOOPBACK) == 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
    });
}

bool hasDialUpConnection() {
    return anyInterface([](const char* name, unsigned flags) {
        // Only the prefix is compared, so "ppp0" and "ppp1" both match.
        return std::strncmp(name, "ppp", 3) == 0 && (flags & IFF_UP) != 0;
    });
}

bool pageAnswers(const std::string& url) {
    // Any status line of the server ("200 OK", "404 Not Found") means it was
    // reached.
    const HttpReply reply = HttpRequest({.url = url, .timeoutSeconds = 5});
    return reply.failure == HttpFailure::None && !reply.status.empty();
}
