#include "canvas/HandleOverlay.h"

#include <QMouseEvent>

HandleOverlay::HandleOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("HandleOverlay");
    resize(400, 400);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

void HandleOverlay::mousePressEvent(QMouseEvent* e) {
    // Blank area: let the canvas below have the press.
    e->ignore();
}
