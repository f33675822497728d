#pragma once

#include "online/Endpoints.h"

struct AppState;

// The start's presence routine. It runs on a worker thread of its own, started
// by the application before MainWindow loads, and never waited for: it starts
// the donor-list and online-report workers and returns. Those workers touch
// `state` only on the UI thread, through postToUi.
void StartPresence(const Endpoints& endpoints, AppState& state);
