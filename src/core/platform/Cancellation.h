#pragma once

#include <atomic>

// Work the calling thread may give up: a worker opens a scope over the flag
// of the request it answers, and long work (decoding scans and frames,
// painting pictures and caption lines, encoding frames, finding faces)
// looks at requested() between its steps and stops early, its result then
// unused. Without a scope nothing is ever given up, so code that is not
// run for a request needs no flag passed through it.
namespace cancellation {

namespace detail {
inline thread_local const std::atomic<bool>* current = nullptr;
}

// Whether the work of the calling thread was given up.
inline bool requested() {
    const std::atomic<bool>* flag = detail::current;
    return flag && flag->load(std::memory_order_relaxed);
}

// For its lifetime, the calling thread's work is given up once `flag`
// turns true. Scopes nest; the inner one counts.
class Scope {
public:
    explicit Scope(const std::atomic<bool>& flag) : previous_(detail::current) { detail::current = &flag; }
    ~Scope() { detail::current = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

}  // namespace cancellation
