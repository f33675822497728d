#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

// What every libcurl transfer of the program shares.
namespace curlsupport {

// Initialises libcurl once for the process; false when that failed.
bool ensureGlobalInit();

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Appends a line to a header list; false when out of memory.
bool appendHeader(Slist& list, const std::string& line);

// The body of a response, cut at `limit` bytes: libcurl's own size limit
// does nothing when no Content-Length comes, so the write callback stops the
// transfer (CURLE_WRITE_ERROR) once the limit would be passed.
struct BodySink {
    explicit BodySink(std::size_t limit) : limit(limit) {}
    std::string bytes;
    std::size_t limit;
    bool cut = false;
};
bool setBodySink(CURL* easy, BodySink* sink);

// No signals (safe in threads), only http and https, also on redirects.
bool setSafeDefaults(CURL* easy);

}  // namespace curlsupport
