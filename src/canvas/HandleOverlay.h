#pragma once

#include <QWidget>

// The transparent 400 x 400 pane over the canvas that carries the two
// caption labels and their handles; the mouse passes through its empty parts.
class HandleOverlay : public QWidget {
    Q_OBJECT
public:
    explicit HandleOverlay(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
};
