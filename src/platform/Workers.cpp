#include "platform/Workers.h"

#include <QCoreApplication>
#include <QObject>

#include <thread>

namespace {

// Lives until the process ends (never deleted), so a late worker can always
// post to it, even after the windows are gone.
QObject* dispatcher = nullptr;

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
    if (!dispatcher) return;
    QMetaObject::invokeMethod(dispatcher, std::move(fn), Qt::QueuedConnection);
}
