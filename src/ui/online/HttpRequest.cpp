#include "online/HttpRequest.h"

#include "online/CurlSupport.h"
#include "online/RegexMatcher.h"
#include "online/TextRoutines.h"
#include "platform/Pumping.h"
#include "text/TextCodec.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using curlsupport::Easy;
using curlsupport::Slist;
using curlsupport::Url;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view key) {
    return findText(text.substr(0, key.size()), key, 0, true) == 0;
}

// The request runs on a worker in this program; when a caller uses it on the
// UI thread, the windows keep being served between its steps.
void pumpIfUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) PumpMessages();
}

// The header block as one list for libcurl, with the add-or-replace rule: a
// line replaces an earlier line of the same name (any case). False for a
// line without a name or with a stray line break.
bool headerList(const std::string& block, Slist& list) {
    std::vector<std::pair<std::string, std::string>> lines;  // lower-case name, line
    std::size_t from = 0;
    while (from < block.size()) {
        std::size_t end = block.find("\r\n", from);
        if (end == std::string::npos) end = block.size();
        const std::string line = block.substr(from, end - from);
        from = end + 2;
        if (line.empty()) continue;
        if (line.find_first_of("\r\n") != std::string::npos) return false;
        const std::size_t colon = line.find(':');
        std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name.empty() || name.find_first_of(" \t") != std::string::npos) return false;
        const std::string key = lowerAscii(name);
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
        if (same != lines.end()) {
            same->second = line;
        } else {
            lines.emplace_back(key, line);
        }
    }
    // libcurl would add "Expect: 100-continue" to larger bodies; this client
    // never waits for it.
    if (std::none_of(lines.begin(), lines.end(), [](const auto& l) { return l.first == "expect"; })) {
        lines.emplace_back("expect", "Expect:");
    }
    for (const auto& l : lines) {
        if (!curlsupport::appendHeader(list, l.second)) return false;
    }
    return true;
}

// What arrives while the transfer runs. Only the last response's header
// lines are kept: a followed redirect or a 1xx response is replaced by the
// response after it.
struct Exchange {
    bool followRedirects = true;
    std::vector<std::string> headerLines;  // each ending in "\r\n"
    long code = 0;
    bool sawLocation = false;
    bool headersDone = false;  // the final response's header block is complete
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        ex->headerLines.clear();
        ex->headersDone = false;
        ex->sawLocation = false;
        const std::size_t space = line.find(' ');
        ex->code = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    } else if (line.empty()) {
        const bool interim = ex->code < 200;
        const bool followed = ex->followRedirects && ex->code >= 300 && ex->code < 400 && ex->sawLocation;
        if (!interim && !followed) ex->headersDone = true;
    } else if (startsWithIgnoringCase(line, "location:")) {
        ex->sawLocation = true;
    }
    ex->headerLines.push_back(line + "\r\n");
    return length;
}

// Which step an error of the transfer belongs to: no connection or request
// sent, no complete response head, or the body broke off.
HttpFailure failedStep(CURLcode rc, const Exchange& ex, CURL* easy) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SEND_ERROR:
            return HttpFailure::SendFailed;
        default:
            break;
    }
    if (ex.headersDone) return HttpFailure::ReadFailed;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return (pretransfer > 0 || !ex.headerLines.empty()) ? HttpFailure::NoResponse : HttpFailure::SendFailed;
}

// Splits off the object name rules: a URL without a path asks for "/" and
// drops its query. False when it is no http or https URL.
bool prepareUrl(const std::string& url, Url& handle) {
    handle.reset(curl_url());
    if (!handle) return false;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const std::string s = lowerAscii(scheme);
    curl_free(scheme);
    if (s != "http" && s != "https") return false;
    const std::size_t authority = url.find("://");
    if (authority == std::string::npos) return false;
    const std::size_t pathStart = url.find_first_of("/?#", authority + 3);
    if (pathStart == std::string::npos || url[pathStart] != '/') {
        curl_url_set(handle.get(), CURLUPART_PATH, "/", 0);
        curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
    }
    // Credentials travel only through the user name and password arguments.
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    return true;
}

bool setMethod(CURL* easy, HttpMethod method, const std::string& gbkBody) {
    // A body makes libcurl send a POST; other verbs are named over it. A
    // plain POST is left unnamed so that a 301-303 redirect turns it into a
    // GET, as browsers do.
    const auto withBody = [&](const char* verb) {
        return curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(gbkBody.size())) ==
                   CURLE_OK &&
               curl_easy_setopt(easy, CURLOPT_POSTFIELDS, gbkBody.c_str()) == CURLE_OK &&
               (!verb || curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb) == CURLE_OK);
    };
    switch (method) {
        case HttpMethod::Post: return withBody(nullptr);
        case HttpMethod::Head: return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
        case HttpMethod::Put: return withBody("PUT");
        case HttpMethod::Get: break;
    }
    if (!gbkBody.empty()) return withBody("GET");
    return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
}

// Charset step: a <meta ... charset=X> in the first 1024 bytes names how the
// body is written; without one (or for gbk/gb2312, or a name iconv does not
// know) the body is GBK.
std::string bodyText(const std::string& body) {
    RegexMatcher matcher;
    std::string charset;
    if (matcher.Search("<meta.+?charset=[^\\w]?([-\\w]+)", body.substr(0, 1024))) charset = matcher.SubMatchText(1, 1);
    if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
        std::string text;
        if (textcodec::toUtf8(body, charset, text)) return text;
    }
    return textcodec::gbkToUtf8(body);
}

}  // namespace

std::string httpFailureText(HttpFailure failure) {
    switch (failure) {
        case HttpFailure::None: return {};
        case HttpFailure::NoHttpService: return "700 当前系统不支持WinHttp服务!";
        case HttpFailure::BadUrl: return "701 解析URL地址失败!";
        case HttpFailure::NoSession: return "702 创建WinHttp会话失败!";
        case HttpFailure::NoConnection: return "703 创建WinHttp连接失败!";
        case HttpFailure::NoRequest: return "704 创建WinHttp请求失败!";
        case HttpFailure::Timeouts: return "705 设置超时时间失败!";
        case HttpFailure::Credentials: return "707 设置代理凭证失败!";
        case HttpFailure::Cookies: return "708 禁止自动设置Cookies失败!";
        case HttpFailure::Redirects: return "709 重定向设置失败!";
        case HttpFailure::RequestHeaders: return "710 设置协议头失败!";
        case HttpFailure::SendFailed: return "711 发送请求失败!";
        case HttpFailure::NoResponse: return "712 服务器未响应!";
        case HttpFailure::ReadFailed: return "713 读取数据失败!";
    }
    return {};
}

long httpTimeoutMs(int timeoutSeconds) { return timeoutSeconds >= 1 ? timeoutSeconds * 1000L : 30000L; }

std::string httpRequestHeaderBlock(const std::string& extraHeaders, const std::string& requestCookies) {
    std::string block = extraHeaders.empty() ? std::string() : extraHeaders + "\r\n";
    const auto addUnlessPresent = [&](std::string_view key, const std::string& line, bool exactCase) {
        if (findText(block, key, 0, !exactCase) == std::string::npos) block += line + "\r\n";
    };
    addUnlessPresent("User-Agent: ", "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
                     false);
    addUnlessPresent("Accept: ", "Accept: text/html, application/xhtml+xml, */*", false);
    addUnlessPresent("Accept-Encoding: ", "Accept-Encoding: gbk, GB2312", false);
    addUnlessPresent("Accept-Language: ", "Accept-Language: zh-cn", false);
    addUnlessPresent("Content-Type:", "Content-Type: application/x-www-form-urlencoded", true);
    addUnlessPresent("Cache-Control: ", "Cache-Control: no-cache", false);
    if (!requestCookies.empty()) addUnlessPresent("Cookie: ", "Cookie: " + requestCookies, false);
    return block;
}

HttpReply HttpRequest(const HttpRequestParams& request) {
    HttpReply reply;
    const auto fail = [&](HttpFailure failure) {
        reply.failure = failure;
        reply.status = httpFailureText(failure);
        pumpIfUiThread();
        return reply;
    };

    if (!curlsupport::ensureGlobalInit()) return fail(HttpFailure::NoHttpService);
    Url target;
    if (!prepareUrl(request.url, target)) return fail(HttpFailure::BadUrl);
    Easy easy(curl_easy_init());
    if (!easy) return fail(HttpFailure::NoSession);
    CURL* h = easy.get();
    // No proxy means none at all, not one from the environment. HTTP/1.1 as
    // the status line and header block are read that way.
    if (!curlsupport::setSafeDefaults(h) ||
        curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) != CURLE_OK) {
        return fail(HttpFailure::NoSession);
    }
    if (curl_easy_setopt(h, CURLOPT_CURLU, target.get()) != CURLE_OK) return fail(HttpFailure::NoConnection);
    const std::string gbkBody = request.method == HttpMethod::Head ? std::string() : textcodec::utf8ToGbk(request.body);
    if (!setMethod(h, request.method, gbkBody)) return fail(HttpFailure::NoRequest);
    const long timeoutMs = httpTimeoutMs(request.timeoutSeconds);
    if (curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs) != CURLE_OK) {
        return fail(HttpFailure::Timeouts);
    }
    if (!request.userName.empty() && !request.password.empty()) {
        if (curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_USERNAME, request.userName.c_str()) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str()) != CURLE_OK) {
            return fail(HttpFailure::Credentials);
        }
    }
    if (!request.proxyUserName.empty() && !request.proxyPassword.empty()) {
        if (curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxyUserName.c_str()) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str()) != CURLE_OK) {
            return fail(HttpFailure::Credentials);
        }
    }
    // libcurl keeps no cookies unless told to (no cookie engine is started),
    // so there is nothing to switch off; given cookies go out in the Cookie
    // line below and the received ones are merged afterwards.
    if (curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.noRedirects ? 0L : 1L) != CURLE_OK) {
        return fail(HttpFailure::Redirects);
    }
    Slist headers;
    const std::string block = httpRequestHeaderBlock(request.extraHeaders, request.cookies.value_or(""));
    if (!headerList(block, headers) || curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        return fail(HttpFailure::RequestHeaders);
    }

    Exchange ex;
    ex.followRedirects = !request.noRedirects;
    curlsupport::BodySink body(kMaxResponseBytes);
    if (curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex) != CURLE_OK || !curlsupport::setBodySink(h, &body)) {
        return fail(HttpFailure::SendFailed);
    }
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        const HttpFailure step = body.cut ? HttpFailure::ReadFailed : failedStep(rc, ex, h);
        if (step != HttpFailure::ReadFailed) return fail(step);
        // What arrived is still handed back below.
        reply.failure = step;
        reply.status = httpFailureText(step);
    }
    pumpIfUiThread();

    if (ex.headerLines.empty()) return reply;
    std::string headerText;
    for (const std::string& line : ex.headerLines) headerText += line;
    // A read failure stays visible; otherwise the status line tells.
    if (reply.failure == HttpFailure::None) {
        const std::size_t eol = headerText.find("\r\n", 9);
        reply.status = headerText.size() > 9 ? headerText.substr(9, eol - 9) : std::string();
    }
    reply.headers = replaceAll(headerText, "Set-Cookie", "Set-Cookie", true);

    std::vector<std::string> cookies;
    for (std::string line : ex.headerLines) {
        line.resize(line.size() - 2);  // the "\r\n"
        line = replaceAll(line, "Set-Cookie", "Set-Cookie", true);
        if (line.find("Set-Cookie") != std::string::npos) {
            std::string item = line.find(';') == std::string::npos ? line : TextBetween(line, "Set-Cookie:", ";");
            if (line.find(';') == std::string::npos) item = replaceAll(item, "Set-Cookie:", "", true);
            const std::size_t first = item.find_first_not_of(' ');
            const std::size_t last = item.find_last_not_of(' ');
            if (first != std::string::npos) cookies.push_back(item.substr(first, last - first + 1));
        }
        if (startsWithIgnoringCase(line, "Location: ")) reply.location = line.substr(10);
    }
    pumpIfUiThread();

    for (const std::string& item : cookies) {
        if (!reply.receivedCookies.empty()) reply.receivedCookies += "; ";
        reply.receivedCookies += item;
    }
    if (request.cookies) {
        // Merging takes the spaces out of both lists; the received list
        // stays as the response had it.
        reply.cookies = *request.cookies;
        std::string received = reply.receivedCookies;
        MergeCookies(reply.cookies, received);
    }
    reply.bytes = std::move(body.bytes);
    reply.text = bodyText(reply.bytes);
    pumpIfUiThread();
    return reply;
}
