#include "platform/Workers.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>
#include <thread>

namespace {

// Lives until the process ends (never deleted), so a late worker can always
// post to it, even after the windows are gone.
QObject* dispatcher = nullptr;
// Guards posting against the end of the program tearing Qt down; std::mutex
// needs no destructor, so a worker may still lock it during the end.
std::mutex gate;
bool closed = false;

}  // namespace

void initUiDispatcher() {
    if (!dispatcher) {
        dispatcher = new QObject();
        dispatcher->setObjectName("UiDispatcher");
    }
}

void startWorker(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

void postToUi(std::function<void()> fn) {
    std::lock_guard lock(gate);
    if (!dispatcher || closed) return;
    QMetaObject::invokeMethod(dispatcher, std::move(fn), Qt::QueuedConnection);
}

void closeUiDispatcher() {
    std::lock_guard lock(gate);
    closed = true;
}
