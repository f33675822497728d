#pragma once

#include "platform/Notifier.h"

#include <string>

// Opens a web address with the desktop's own handler (the browser). When
// the system has none to hand it to, the user is told so through `notify`
// rather than left with nothing happening; returns whether it was handed on.
bool openLink(const std::string& url, const Notifier& notify);

extern const char* const kNoBrowserMessage;  // "打不开链接：没有找到浏览器"
constexpr int kNoBrowserMessageMs = 1500;
