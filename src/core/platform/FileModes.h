#pragma once

#include <sys/types.h>

// The permission bits a new file of the user gets, as open() would give it:
// 0666 less the process's umask. Files written through a temporary file
// (created 0600) are set to this, so saved pictures and settings are not
// readable by their owner only.
mode_t newFileMode();
