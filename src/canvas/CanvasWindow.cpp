#include "canvas/CanvasWindow.h"

CanvasWindow::CanvasWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("CanvasWindow");
    resize(400, 400);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}
