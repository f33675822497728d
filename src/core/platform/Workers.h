#pragma once

#include <functional>

// Worker threads that only fetch: started detached and never joined, so the
// end of the program never waits for one. A worker hands its result to the
// UI thread whole with postToUi; the handler there checks (QPointer) that its
// window still exists and drops the result otherwise.

// Must be called once on the UI thread before the first worker starts.
void initUiDispatcher();

void startWorker(std::function<void()> work);

// Runs `fn` on the UI thread, after the events already queued. Safe from any
// thread, also while the program is ending; after closeUiDispatcher() it
// drops `fn`.
void postToUi(std::function<void()> fn);

// Called by the end of the program before the shared state and Qt go away:
// from then on results of late workers are dropped, never posted.
void closeUiDispatcher();
