#pragma once

#include "online/SimpleHttpGet.h"

#include <string>

// The text of a GET of one of the site's addresses: the reply's bytes up to
// the first zero byte, read as GBK. Empty when the request fails. Blocking;
// for workers.
std::string fetchSiteText(const std::string& url, const SimpleHttpLimits& limits = {});

// The time-outs of the offline report, which holds up the program's end.
inline constexpr SimpleHttpLimits kOfflineReportLimits{2000, 2000, 64 * 1024};
