#pragma once

#include "platform/Notifier.h"

#include <string>

// Opens a web address with the desktop's own handler (the browser). When
// the system has none to hand it to, the user is told so through `notify`
// rather than left with nothing happening; returns whether it was handed on.
bool openLink(const std::string& url, const Notifier& notify);

extern const char* const kNoBrowserMessage;  // "打不开链接：没有找到浏览器"
constexpr int kNoBrowserMessageMs = 1500;

// Opens a folder in the desktop's file browser; when there is none, says so
// through `notify` ("打不开文件夹：没有找到文件管理器"). Returns whether it was
// handed on.
bool openFolder(const std::string& path, const Notifier& notify);

extern const char* const kNoFileBrowserMessage;
