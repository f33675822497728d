#pragma once

#include "online/Endpoints.h"
#include "platform/Notifier.h"

#include <functional>
#include <memory>
#include <string>

struct OnlineState;

// What the online routines and windows share: the online state, the
// site's addresses and the few system services they call. MainWindow makes
// one; windows keep a shared copy. Workers hold it weakly, so a result that
// arrives once it is gone (tests, the end of the program) is dropped.
struct OnlineContext {
    OnlineContext(OnlineState& state, Endpoints endpoints, std::function<void()> endProgram);
    // openUrl tells of a missing browser through this context's notify.
    OnlineContext(const OnlineContext&) = delete;
    OnlineContext& operator=(const OnlineContext&) = delete;

    OnlineState& state;
    Endpoints endpoints;
    // The program's one end routine (payment picture mismatch).
    std::function<void()> endProgram;
    // The system's connected-state queries; tests hand in their own answers.
    std::function<bool()> hasInternetConnection;
    std::function<bool()> hasDialUpConnection;
    // Hands an address to the system (browser).
    std::function<void(const std::string&)> openUrl;
    // Tells the user something (the program's message box).
    Notifier notify;
};

using OnlineContextPtr = std::shared_ptr<OnlineContext>;

// Runs `fn` on the UI thread with the context, unless the context is gone by
// then. Callable from any thread.
void postToContext(const std::weak_ptr<OnlineContext>& context, std::function<void(OnlineContext&)> fn);
