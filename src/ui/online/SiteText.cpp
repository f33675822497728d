/*
 * Converts fetched GBK bytes to UTF-8; a failed request and an empty page look alike.
 */
#include "online/SiteText.h"

#include "text/TextCodec.h"

std::string fetchSiteText(const std::string& url, const SimpleHttpLimits& limits) {
    const auto body = simpleHttpGet(url, limits);
    if (!body) return {};
    return textcodec::gbkToUtf8(textcodec::upToFirstZero(*body));
}
