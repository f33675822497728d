/*
 * Makes one blocking GET on a curl handle of its own and hands back the body only if setup,
 * transfer and status all succeed. Callers get no reason for a failure, just nullopt.
 */
#include "online/SimpleHttpGet.h"

#include "online/CurlSupport.h"

std::optional<std::string> simpleHttpGet(const std::string& url, const SimpleHttpLimits& limits) {
    if (!curlsupport::ensureGlobalInit()) return std::nullopt;
    curlsupport::Easy easy(curl_easy_init());
    if (!easy) return std::nullopt;
    CURL* h = easy.get();
    // libcurl uses the header list and the sink during the transfer, so both must live until
    // curl_easy_perform returns.
    curlsupport::Slist headers;
    curlsupport::BodySink body(limits.maxBytes);
    // The chain stops at the first option that fails, and then no request is sent. The headers
    // must be appended before the list is handed over.
    const bool ready = curlsupport::setSafeDefaults(h) && curlsupport::setBodySink(h, &body) &&
                       curlsupport::appendHeader(headers, "Cache-Control: no-cache") &&
                       curlsupport::appendHeader(headers, "Pragma: no-cache") &&
                       curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs) == CURLE_OK &&
                       curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs) == CURLE_OK;
    if (!ready || curl_easy_perform(h) != CURLE_OK) return std::nullopt;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // By default libcurl treats a completed 404 exchange as a success, so the status needs its own
    // test.
    if (code < 200 || code > 299) return std::nullopt;
    return std::move(body.bytes);
}
