#pragma once

#include "platform/ProgramFolder.h"

#include <string>

// Whether an update check runs by itself at start or because the user asked.
enum class UpdateCheckKind { Automatic, Manual };

// What the online routines keep: the texts fetched from the site and the
// update check's mode and manual presses.
struct OnlineState : virtual ProgramFolder {
    // Kept in one place, never assigned: the program folder it shares with
    // the other parts of the state is a virtual base.
    OnlineState() = default;
    OnlineState& operator=(const OnlineState&) = delete;

    std::string DonorText;
    UpdateCheckKind UpdateCheckMode = UpdateCheckKind::Automatic;
    std::string ChangeLogText;
    std::string OnlineCountText;
    int ManualCheckPresses = 0;
    std::string CounterPageText;
};
