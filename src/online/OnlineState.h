#pragma once

#include "platform/ProgramFolder.h"

#include <string>

// What the online routines keep: the texts fetched from the site and the
// update check's mode and manual presses.
struct OnlineState : virtual ProgramFolder {
    std::string DonorText;
    int UpdateCheckMode = 0;
    std::string ChangeLogText;
    std::string OnlineCountText;
    int ManualCheckPresses = 0;
    std::string CounterPageText;
};
