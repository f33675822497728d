#pragma once

#include "SiteServer.h"
#include "http/RawClient.h"
#include "text/TextCodec.h"
#include "support/TestUtils.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace sitetest {

using namespace rawhttp;

inline std::unique_ptr<httplib::Client> client(int port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_connection_timeout(2);
    c->set_read_timeout(5);
    return c;
}

// The body of a GET, or "<status>" / "<error>" so a failed expectation shows why.
inline std::string get(httplib::Client& c, const std::string& path) {
    auto res = c.Get(path.c_str());
    if (!res) return "<error>";
    if (res->status != 200) {
        std::string shown = "<";  // built in steps: GCC 12 warns falsely on "<" + std::string
        shown += std::to_string(res->status);
        shown += '>';
        return shown;
    }
    return res->body;
}

// The counter page's reply as UTF-8.
inline std::string counterPage(httplib::Client& c, const std::string& id) {
    return textcodec::gbkToUtf8(get(c, "/count1/count.asp?id=" + id + "&sx=2&ys=6"));
}

inline std::string counterText(long long total, long long today) {
    return "累计访问：" + std::to_string(total) + "&#10今天访问：" + std::to_string(today) + "&#10";
}

}  // namespace sitetest
