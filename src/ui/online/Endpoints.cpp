/*
 * Builds the web addresses the program uses, from a built-in base or from the ini file's "site"
 * section. onSite derives the pages from one base, then load lets single keys replace single
 * pages.
 */
#include "online/Endpoints.h"

#include "platform/Ini.h"

namespace {
constexpr const char* kDefaultSiteBase = "http://127.0.0.1:8787";

// The paths joined on begin with a slash, so "host//" is cut to "host" and gives "host/help.html".
std::string withoutTrailingSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The pages of the site itself, below its base address.
Endpoints onSite(const std::string& siteBase) {
    Endpoints e;
    e.SiteBase = withoutTrailingSlash(siteBase);
    e.DownloadPageUrl = e.SiteBase + "/download.html";
    e.CounterServiceUrl = e.SiteBase + "/count1/count.asp?id=1";
    e.HelpPageUrl = e.SiteBase + "/help.html";
    e.JoinGroupLink = e.SiteBase + "/join-group.html";
    e.ConnectivityPageUrl = e.SiteBase;
    return e;
}
}  // namespace

Endpoints Endpoints::defaults() { return onSite(kDefaultSiteBase); }

Endpoints Endpoints::load(const std::filesystem::path& configIni) {
    const std::string site = ini::readKey(configIni, "site", "SiteBase");
    // Addresses on the site follow a changed SiteBase unless set themselves.
    Endpoints e = site.empty() ? defaults() : onSite(site);
    auto take = [&](const char* key, std::string& field) {
        const std::string v = ini::readKey(configIni, "site", key);
        // A missing or empty key keeps the derived address. A set one is taken as it stands, so it
        // must be a full address, not a path below the base.
        if (!v.empty()) field = v;
    };
    take("DownloadPageUrl", e.DownloadPageUrl);
    take("CounterServiceUrl", e.CounterServiceUrl);
    take("HelpPageUrl", e.HelpPageUrl);
    take("JoinGroupLink", e.JoinGroupLink);
    take("ConnectivityPageUrl", e.ConnectivityPageUrl);
    return e;
}
