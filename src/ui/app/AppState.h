#pragma once

#include "assets/AssetState.h"
#include "canvas/CanvasState.h"
#include "captions/CaptionState.h"
#include "online/OnlineState.h"

// The program-wide state: the part each subsystem keeps, over one program
// folder. The application object owns the one instance and hands each
// subsystem its own part; tests make their own with a sandbox as
// RunDirectory.
struct AppState : AssetState, CanvasState, OnlineState, CaptionState {
    AppState() = default;
    // One state for the whole program, never copied.
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};
