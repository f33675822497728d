#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <unistd.h>

// For the start-up benchmark's children: prints "shown_ns: <monotonic clock>"
// once the window's first expose has been handled (the queued call runs
// after the expose has painted and flushed the frame), and ends the process.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWindow* window) : window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed() && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown_ns: %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    QWindow* window_;
    bool seen_ = false;
};
