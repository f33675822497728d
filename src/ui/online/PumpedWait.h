#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Runs a blocking request on a worker while the UI thread keeps dispatching
// events, and returns its result once it ends. Returns nothing when the wait
// was cut short: the program is ending (every event loop was told to exit)
// or `limitMs` passed. The work must bound its own time; `limitMs` is only a
// backstop. UI thread only.
std::optional<std::string> runWhilePumping(std::function<std::string()> work, int limitMs = 20000);
