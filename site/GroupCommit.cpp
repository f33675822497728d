#include "GroupCommit.h"

#include <algorithm>
#include <map>
#include <utility>

namespace site {

namespace {

// The longest the writer holds a batch back for changes still to come: twice
// its last write (the clients answered need about that long to come back on a
// busy machine), and never more than this.
constexpr std::chrono::microseconds kMaxHold{5000};

}  // namespace

BatchPlan GroupCommit::plan(const std::vector<Change*>& changes) {
    BatchPlan p;
    // Maps visit counters and days in one fixed order, so every writer
    // (another server's too) locks rows in the same order and two batches
    // never deadlock.
    std::map<std::string, std::map<std::string, long long>> perDay;
    for (const Change* c : changes) {
        if (c->kind == Change::Kind::Use)
            ++perDay[c->counter][c->day];
        else if (c->kind == Change::Kind::Arrive)
            ++p.arrivals;
        else
            ++p.leaves;
    }
    for (const auto& [counter, days] : perDay) {
        long long all = 0;
        for (const auto& [day, k] : days) {
            p.steps.push_back({counter, day, false, k});
            all += k;
        }
        p.steps.push_back({counter, {}, true, all});
    }
    return p;
}

void GroupCommit::fillIn(const BatchPlan& p, const std::vector<Change*>& changes) {
    // Each row's count went up by the batch's share at once; the changes
    // take the values in between, in their order.
    std::map<std::pair<std::string, std::string>, long long> nextToday;
    std::map<std::string, long long> nextTotal;
    for (const BatchPlan::Step& s : p.steps) {
        if (s.total)
            nextTotal[s.counter] = s.after - s.add + 1;
        else
            nextToday[{s.counter, s.day}] = s.after - s.add + 1;
    }
    long long n = p.onlineBefore;
    for (Change* c : changes) {
        if (c->kind == Change::Kind::Use) {
            c->usage.today = nextToday[{c->counter, c->day}]++;
            c->usage.total = nextTotal[c->counter]++;
        } else if (c->kind == Change::Kind::Arrive) {
            c->online = ++n;
        }
    }
    for (Change* c : changes) {
        if (c->kind == Change::Kind::Leave) c->online = n = std::max(n - 1, 0LL);
    }
}

GroupCommit::GroupCommit(CountWriter& writer, std::function<void(OnlineSnapshot)> durable)
    : writer_(writer), durable_(std::move(durable)), thread_([this] { run(); }) {}

GroupCommit::~GroupCommit() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    thread_.join();
}

void GroupCommit::submit(CountStore::Change change, CountStore::Then then) {
    auto c = std::make_unique<Change>();
    static_cast<CountStore::Change&>(*c) = std::move(change);
    c->then = std::move(then);
    bool wake;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(c));
        wake = queue_.size() >= wakeAt_;
    }
    if (wake) queued_.notify_one();
}

void GroupCommit::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::unique_ptr<Change>> batch;
    std::vector<Change*> changes;
    // The changes of the last round, and how long its write took.
    std::size_t round = 0;
    Clock::duration lastWrite{};
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left to write
        if (round > 1 && queue_.size() < round && !stopping_) {
            wakeAt_ = round;
            queued_.wait_until(lock, Clock::now() + std::min<Clock::duration>(2 * lastWrite, kMaxHold),
                               [&] { return stopping_ || queue_.size() >= round; });
            wakeAt_ = 1;
        }
        batch.swap(queue_);
        lock.unlock();

        changes.clear();
        for (const auto& c : batch) changes.push_back(c.get());
        const auto started = Clock::now();
        BatchPlan p = plan(changes);
        std::exception_ptr error;
        try {
            writer_.write(p);
            fillIn(p, changes);
            // Published before the answers, so a client that reads after its
            // answer finds its own change.
            if (p.onlineAfter.changes >= 0) durable_(p.onlineAfter);
        } catch (...) {
            error = std::current_exception();
        }
        lastWrite = Clock::now() - started;
        lock.lock();
        // Counted before the answers go: a client answered may be back at once.
        round = batch.size() + queue_.size();
        lock.unlock();
        for (const auto& c : batch) c->then(CountStore::Outcome{c->online, c->usage, error});
        batch.clear();
        lock.lock();
    }
}

OnlineCount::OnlineCount(std::chrono::milliseconds maxAge, Fetch fetch) : maxAge_(maxAge), fetch_(std::move(fetch)) {}

long long OnlineCount::get() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool known = value_.changes >= 0;
        if (known && std::chrono::steady_clock::now() - at_ < maxAge_) return value_.n;
        if (!fetching_) break;
        if (known) return value_.n;  // a fetch is under way: the value there is will do
        fetched_.wait(lock);
    }
    fetching_ = true;
    lock.unlock();
    OnlineSnapshot s;
    try {
        s = fetch_();
    } catch (...) {
        lock.lock();
        fetching_ = false;
        fetched_.notify_all();
        throw;
    }
    lock.lock();
    fetching_ = false;
    if (s.changes >= value_.changes) value_ = s;
    at_ = std::chrono::steady_clock::now();
    fetched_.notify_all();
    return value_.n;
}

void OnlineCount::publish(OnlineSnapshot s) {
    std::lock_guard lock(mutex_);
    if (s.changes < value_.changes) return;
    value_ = s;
    at_ = std::chrono::steady_clock::now();
}

}  // namespace site
