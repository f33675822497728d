#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

// Threads that make pictures, fed by one bounded queue (room for a few
// tasks per thread, shared so that a free thread takes whatever waits).
// A task that finds no room is refused at once, so that a client learns of
// a busy server in no time instead of after a long wait.
class WorkerPool {
public:
    using Task = std::function<void()>;

    WorkerPool(std::size_t threads, std::size_t queued);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `run`; false (and nothing kept) when the queue is full or the
    // pool stopped. `dropped` runs instead of `run` if the pool stops first.
    bool tryPush(Task run, Task dropped);
    // Tasks still waiting get their `dropped`; those running get `grace` to
    // finish. True when they did and the threads were joined; false when a
    // task still runs, and its thread is left to the process's end (with the
    // pool, which it still uses).
    bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds::max());
    // Whether no task runs or waits now.
    bool idle() const;

private:
    struct Entry {
        Task run;
        Task dropped;
    };
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
    std::deque<Entry> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace service
