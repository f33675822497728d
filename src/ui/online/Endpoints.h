#pragma once

#include <filesystem>
#include <string>

// The addresses of the program's web site and the public pages it uses. Each
// can be set in config.ini, section "site"; a missing key takes the built-in
// default, which points at a site server on this machine.
struct Endpoints {
    std::string SiteBase;           // no trailing slash
    std::string DownloadPageUrl;    // page naming the current release
    std::string CounterServiceUrl;  // page-view counter, ends in "?id=<account>"
    std::string HelpPageUrl;
    std::string JoinGroupLink;
    // Page the manual update check opens to see that the network works.
    std::string ConnectivityPageUrl;

    static Endpoints defaults();
    // Defaults overridden by the [site] keys of the given config.ini.
    static Endpoints load(const std::filesystem::path& configIni);
};
