#pragma once

// Waiting without freezing the windows: every wait keeps dispatching events,
// so any handler may run inside it and must not rely on state staying put.

// Dispatches the events already queued and returns at once.
void PumpMessages();

// Waits `amount` units (0 ms, 1 s, 2 min, 3 h) while dispatching events.
// Always returns true.
bool WaitPumping(long long amount, int unit);
