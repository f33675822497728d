#pragma once

#include "online/Endpoints.h"
#include "online/OnlineContext.h"

class QLabel;
class QTimer;
struct OnlineState;

// The program's bookkeeping with its site: reported online at start and
// offline at the end, the online count every 30 s, and the use counter.
// No request ever shows a message; a failed one gives empty text.

// The start's presence routine. It runs on a worker thread of its own, started
// by the application before MainWindow loads, and never waited for: it starts
// the donor-list and online-report workers and returns. Those workers touch
// `state` only on the UI thread, through postToUi.
void StartPresence(const Endpoints& endpoints, OnlineState& state);

// Fetches the online count on a new worker, then sets OnlineCountText and the
// label's caption "共有：<count> 人在斗图" (dropped when the label is gone).
void RefreshOnlineCount(const OnlineContextPtr& context, QLabel* label);

// MainWindow's creation: the count now, then on every 30 s tick of `timer`.
void startOnlineCount(const OnlineContextPtr& context, QLabel* label, QTimer* timer);

// Reports the user offline and waits for the reply, at most about 2 s.
void reportOffline(const Endpoints& endpoints);

// Counts one use on the page-view counter, on a worker; the reply is dropped.
void CountUse(const OnlineContextPtr& context);

// Reads the counter page on a worker, waits 500 ms (dispatching events) and
// shows what CounterPageText holds then: "<today>次" and "<total>次".
void ShowUsageCounts(OnlineContextPtr context, QLabel* totalLabel, QLabel* todayLabel);
