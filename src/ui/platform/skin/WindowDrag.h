#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

// Lets a left press on `handle` drag the top-level window it belongs to. The
// window system's own move is used where it exists; without a window manager
// (startSystemMove refuses) the window follows the mouse by hand.
class StripDrag : public QObject {
    Q_OBJECT
public:
    explicit StripDrag(QWidget* handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> handle_;
    bool manual_ = false;
    QPoint grabOffset_;
};
