#pragma once

#include "online/OnlineContext.h"

class QTimer;
class UpdateWindow;

// The release this program is; the download page names it as long as no
// newer release exists.
inline constexpr const char* kReleaseName = "Mugsmith4.0";

// What a manual check says when the download page could not be read.
inline constexpr const char* kCheckFailedText = "检查更新失败了，请稍后再试一试哦";

// Whether `pageText` names this release (exact letter case).
bool pageNamesRelease(const std::string& pageText);

// One tick of MainWindow's update timer: stops it, and when the system is
// connected counts one use and (with [up] up = "y") checks for an update.
void updateTimerTick(OnlineContextPtr context, QTimer* timer);

// Reads the download page (on a worker, while the windows stay responsive)
// and announces an update when a page was read and lacks the release name;
// a page that could not be read is no news (a manual check says so). UpdateCheckMode
// says whether it is automatic or manual; a manual run sets it back to
// automatic.
// UI thread.
void CheckForUpdate(OnlineContextPtr context);

// Puts ChangeLogText into the window's change-log box and returns true, or
// the "no change log" text and returns false when it is empty.
bool FillChangeLog(const OnlineContext& context, UpdateWindow* window);

// The change-log worker: sets ChangeLogText to the site's change log.
void startChangeLogWorker(const OnlineContextPtr& context);
