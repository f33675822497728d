#include "WorkerPool.h"

namespace service {

WorkerPool::WorkerPool(std::size_t threads, std::size_t queued) : capacity_(queued) {
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] {
            std::unique_lock lock(mutex_);
            for (;;) {
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                Entry e = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                e.run();
                e = {};  // what the task holds goes before the next one starts
                lock.lock();
            }
        });
    }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::tryPush(Task run, Task dropped) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= capacity_) return false;
        queue_.push_back({std::move(run), std::move(dropped)});
    }
    ready_.notify_one();
    return true;
}

void WorkerPool::stop() {
    std::deque<Entry> left;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        left.swap(queue_);
    }
    ready_.notify_all();
    for (Entry& e : left) e.dropped();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

}  // namespace service
