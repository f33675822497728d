#include "online/PumpedWait.h"

#include "platform/Workers.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <mutex>

namespace {

struct Outcome {
    std::mutex mutex;
    bool done = false;
    std::string value;
};

}  // namespace

std::optional<std::string> runWhilePumping(std::function<std::string()> work, int limitMs) {
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting = &loop;
    startWorker([outcome, work = std::move(work), waiting] {
        std::string value = work();
        {
            std::lock_guard lock(outcome->mutex);
            outcome->value = std::move(value);
            outcome->done = true;
        }
        postToUi([waiting] {
            if (waiting) waiting->quit();
        });
    });
    QTimer backstop;
    backstop.setSingleShot(true);
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    backstop.start(limitMs);
    // One loop, not a series of short waits: when the program ends, every
    // running loop is told to exit, and this one then returns at once.
    loop.exec(QEventLoop::AllEvents);
    std::lock_guard lock(outcome->mutex);
    if (!outcome->done) return std::nullopt;
    return std::move(outcome->value);
}
