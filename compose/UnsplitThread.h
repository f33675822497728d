#pragma once

#include <functional>

// Runs `work` on a thread of Qt's global pool and waits for it. Qt's smooth
// scaling, transforms and conversions split an image into chunks for that
// pool unless they are called from one of its own threads; on pictures the
// size of a chat's, the wake-and-wait of those chunks costs more than it
// saves, and a composer's worker is already one thread among several. The
// pool is given one more thread for the time `work` runs, so that it never
// waits for room. Safe to nest: from a pool thread `work` runs in place.
void runUnsplit(const std::function<void()>& work);
