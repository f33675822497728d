#pragma once

// Waiting without freezing the windows: every wait keeps dispatching events,
// so any handler may run inside it and must not rely on state staying put.

// Dispatches the events already queued and returns at once.
void PumpMessages();

enum class WaitUnit { Milliseconds, Seconds, Minutes, Hours };

// Waits `amount` units while dispatching events. Always returns true.
bool WaitPumping(long long amount, WaitUnit unit);
