#include "canvas/HandleOverlay.h"

#include <QMouseEvent>

HandleOverlay::HandleOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("HandleOverlay");
    resize(400, 400);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    // An ignored press goes to the parent, never to the canvas beneath, so
    // while the pane holds no labels it lets the mouse through whole; with
    // labels only their area may take it (e.g. a mask over the labels).
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HandleOverlay::mousePressEvent(QMouseEvent* e) {
    // Blank area: let the canvas below have the press.
    e->ignore();
}
