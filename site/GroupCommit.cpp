#include "GroupCommit.h"

#include <algorithm>
#include <map>

namespace site {

void writeBatch(CountWriter& writer, const std::vector<CountChange*>& changes) {
    // Uses by counter, each counter's in batch order. The map visits counters
    // and days in one fixed order, so every writer (another server's too)
    // locks rows in the same order and two batches never deadlock.
    std::map<std::string, std::vector<CountChange*>> uses;
    std::vector<CountChange*> presence;
    for (CountChange* c : changes) {
        if (c->kind == CountChange::Kind::Use)
            uses[c->counter].push_back(c);
        else
            presence.push_back(c);
    }

    writer.begin();
    try {
        for (auto& [counter, list] : uses) {
            std::map<std::string, long long> perDay;
            for (const CountChange* c : list) ++perDay[c->day];
            // One row update per day and one per total; the changes then take
            // the values in between, in their order.
            std::map<std::string, long long> nextToday;
            for (const auto& [day, k] : perDay) nextToday[day] = writer.addUses(counter, day, k) - k + 1;
            const auto k = static_cast<long long>(list.size());
            long long nextTotal = writer.addTotal(counter, k) - k + 1;
            for (CountChange* c : list) {
                c->usage.today = nextToday[c->day]++;
                c->usage.total = nextTotal++;
            }
        }
        // The online row last: every batch of every server needs it, so it
        // is held for the shortest time.
        if (!presence.empty()) {
            long long n = writer.lockOnline();
            for (CountChange* c : presence) {
                n = c->kind == CountChange::Kind::Arrive ? n + 1 : std::max(n - 1, 0LL);
                c->online = n;
            }
            writer.setOnline(n);
        }
        writer.commit();
    } catch (...) {
        writer.rollback();
        throw;
    }
}

GroupCommit::GroupCommit(CountWriter& writer) : writer_(writer), thread_([this] { run(); }) {}

GroupCommit::~GroupCommit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

long long GroupCommit::arrive() {
    CountChange c;
    c.kind = CountChange::Kind::Arrive;
    submit(c);
    return c.online;
}

long long GroupCommit::leave() {
    CountChange c;
    c.kind = CountChange::Kind::Leave;
    submit(c);
    return c.online;
}

CountStore::Usage GroupCommit::countUse(const std::string& counter, const std::string& day) {
    CountChange c;
    c.kind = CountChange::Kind::Use;
    c.counter = counter;
    c.day = day;
    submit(c);
    return c.usage;
}

void GroupCommit::submit(CountChange& change) {
    Pending p;
    p.change = &change;
    std::unique_lock lock(mutex_);
    queue_.push_back(&p);
    queued_.notify_one();
    written_.wait(lock, [&] { return p.done; });
    if (p.error) std::rethrow_exception(p.error);
}

void GroupCommit::run() {
    std::vector<Pending*> batch;
    std::vector<CountChange*> changes;
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to write
        batch.swap(queue_);
        lock.unlock();

        changes.clear();
        for (Pending* p : batch) changes.push_back(p->change);
        std::exception_ptr error;
        try {
            writeBatch(writer_, changes);
        } catch (...) {
            error = std::current_exception();
        }

        lock.lock();
        for (Pending* p : batch) {
            p->error = error;
            p->done = true;
        }
        batch.clear();
        written_.notify_all();
    }
}

}  // namespace site
