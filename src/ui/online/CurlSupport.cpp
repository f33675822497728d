/*
 * Holds the setup shared by curl transfers: the one-time start, header lists, a size-limited body
 * sink and common options. The sink must outlive the transfer, because curl is given only its
 * address.
 */
#include "online/CurlSupport.h"

#include <mutex>

namespace curlsupport {

bool ensureGlobalInit() {
    static std::once_flag once;
    // Keeps the first call's outcome for later callers; a failure is not tried again.
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

bool appendHeader(Slist& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    // The append returns the head of the same list, so ownership is let go first; reset() alone
    // would free the list just grown.
    list.release();
    list.reset(grown);
    return true;
}

namespace {

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t length = size * count;
    // With limit 10 and 8 bytes held, a chunk of 5 adds 2 and sets `cut`; a body of exactly 10
    // passes uncut.
    const size_t room = sink->limit - sink->bytes.size();
    if (length > room) {
        sink->bytes.append(data, room);
        sink->cut = true;
        return 0;  // anything but `length` ends the transfer
    }
    sink->bytes.append(data, length);
    return length;
}

}  // namespace

bool setBodySink(CURL* easy, BodySink* sink) {
    return curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_WRITEDATA, sink) == CURLE_OK;
}

bool setSafeDefaults(CURL* easy) {
    return curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
}

}  // namespace curlsupport
