/*
 * Drags a top-level window by one of its widgets, through an event filter that returns false
 * throughout, so the widget still gets its mouse events. A press picks the system move or the
 * manual one, and the manual one lasts until a release.
 */
#include "platform/skin/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

StripDrag::StripDrag(QWidget* handle) : QObject(handle), handle_(handle) { handle->installEventFilter(this); }

bool StripDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return false;
    QWidget* top = handle_->window();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton) return false;
            QWindow* win = top->windowHandle();
            manual_ = !(win && win->startSystemMove());
            // With the window at (40, 30), a press at (340, 42) keeps (300, 12); a pointer at
            // (377, 65) then puts the window at (77, 53).
            grabOffset_ = me->globalPosition().toPoint() - top->pos();
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (manual_ && (me->buttons() & Qt::LeftButton)) {
                top->move(me->globalPosition().toPoint() - grabOffset_);
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            manual_ = false;
            return false;
        default:
            return false;
    }
}
