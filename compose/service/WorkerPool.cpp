/*
 * Starts queued tasks in order of arrival on a fixed set of threads sharing one mutex. A push
 * wakes one worker, which counts itself as running while it works unlocked. Stopping empties the
 * queue, reports the waiting tasks as dropped, then waits for the running count to reach zero.
 */
#include "WorkerPool.h"

#include "UnsplitThread.h"

namespace service {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queued) : capacity_(queued) {
    for (std::size_t i = 0; i < threads; ++i) {
        // Each worker is a thread of Qt's pool, so that its pictures are
        // not split into chunks for that pool as well (see runUnsplit).
        threads_.emplace_back([this] { runUnsplit([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                Entry e = std::move(queue_.front());
                queue_.pop_front();
                ++running_;
                lock.unlock();
                e.run();
                // It also goes before running_ falls, so a wait that sees zero running finds the
                // captures already destroyed.
                e = {};  // what the task holds goes before the next one starts
                lock.lock();
                if (--running_ == 0) idle_.notify_all();
            }
        }); });
    }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::idle() const {
    const std::lock_guard lock(mutex_);
    return running_ == 0 && queue_.empty();
}

bool WorkerPool::tryPush(Task run, Task dropped) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= capacity_) return false;
        queue_.push_back({std::move(run), std::move(dropped)});
    }
    ready_.notify_one();
    return true;
}

bool WorkerPool::stop(std::chrono::milliseconds grace) {
    std::deque<Entry> left;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return true;
        stopping_ = true;
        // Swapped out under the lock, so that the callbacks below run without holding it.
        left.swap(queue_);
    }
    ready_.notify_all();
    for (Entry& e : left) e.dropped();
    bool finished;
    {
        std::unique_lock lock(mutex_);
        const auto idle = [this] { return running_ == 0; };
        // wait_for() adds the grace to the current time, which max() would overflow, so the
        // unbounded wait is separate.
        finished = grace == std::chrono::milliseconds::max() ? (idle_.wait(lock, idle), true)
                                                             : idle_.wait_for(lock, grace, idle);
    }
    for (std::thread& t : threads_) finished ? t.join() : t.detach();
    threads_.clear();
    return finished;
}

}  // namespace service
