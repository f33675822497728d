#pragma once

#include "composition/Timeline.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class Composition;
class QWidget;

// Plays the moving pictures of a composition in the view that shows it, all
// from one timer that wakes only when the picture changes next. A view that
// is hidden, or whose window is minimised, plays nothing; it goes on where
// the time has come to when it shows again. Frames are the timeline's, so
// the canvas shows exactly the frames a save writes.
class FramePlayer : public QObject {
    Q_OBJECT
public:
    FramePlayer(Composition& model, QWidget* view);

    // Frames shown so far, for measurements.
    long long framesShown() const { return framesShown_; }
    bool playing() const { return timer_.isActive(); }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Composition& model_;
    QPointer<QWidget> view_;
    QPointer<QWidget> window_;
    QTimer timer_;
    QElapsedTimer clock_;
    Timeline timeline_;
    bool timelineKnown_ = false;
    long long framesShown_ = 0;

    bool showing() const;
    void changed();
    void tick();
};
