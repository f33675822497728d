/*
 * Steps a composition's moving pictures with a one-shot timer that each tick re-arms for the next
 * frame's start. Picture changes and show, hide or window-state events wake it at once; it rests
 * while the view is hidden, nothing moves or the plays are done. Frames follow from a clock
 * started at construction, so time spent hidden still counts.
 */
#include "canvas/FramePlayer.h"

#include "composition/Composition.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

FramePlayer::FramePlayer(Composition& model, QWidget* view) : QObject(view), model_(model), view_(view) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &FramePlayer::tick);
    connect(&model_, &Composition::pictureChanged, this, &FramePlayer::changed);
    view->installEventFilter(this);
    clock_.start();
}

bool FramePlayer::showing() const {
    return view_ && view_->isVisible() && !(view_->window() && view_->window()->isMinimized());
}

void FramePlayer::changed() {
    timelineKnown_ = false;
    // Restarting at zero delay folds a burst of changes into one tick, which rebuilds the timeline
    // once.
    timer_.start(0);
}

bool FramePlayer::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // The window is known once the view is shown in it.
        if (view_ && window_ != view_->window() && view_->window() != view_) {
            if (window_) window_->removeEventFilter(this);
            window_ = view_->window();
            window_->installEventFilter(this);
        }
        timer_.start(0);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FramePlayer::tick() {
    if (!showing()) return;  // a show or a restore starts it again
    if (!timelineKnown_) {
        timeline_ = model_.timeline();
        timelineKnown_ = true;
    }
    if (!timeline_.moves()) return;
    const std::int64_t elapsed = clock_.elapsed();
    const std::int64_t at = timeline_.loopTime(elapsed);
    const int frame = timeline_.frameAt(at);
    const std::int64_t start = timeline_.starts[static_cast<size_t>(frame)];
    if (start != model_.shownTime()) {
        model_.showTime(start);
        ++framesShown_;
    }
    // Tested after the frame is shown, so a late tick still updates the picture before stopping;
    // plays of 0 sets no end.
    if (timeline_.plays > 0 && elapsed >= timeline_.loopMs * timeline_.plays) return;  // played out
    const std::int64_t next = frame + 1 < timeline_.frameCount() ? timeline_.starts[static_cast<size_t>(frame + 1)]
                                                                 : timeline_.loopMs;
    // With starts 0 and 100 in a 250 ms loop, time 130 waits 250 - 130 = 120 ms.
    timer_.start(static_cast<int>(std::clamp<std::int64_t>(next - at, 1, 1 << 30)));
}
