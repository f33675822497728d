/*
 * Builds a white 400 x 400 pane around the animation box and fills in three object templates that
 * callers read through const accessors. The box covers pixels 0 to 395 both ways, which leaves a
 * strip four pixels wide along the right and bottom edges.
 */
#include "canvas/CanvasWindow.h"

#include <QMouseEvent>

CanvasWindow::CanvasWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("CanvasWindow");
    resize(400, 400);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    box_ = new CartoonBox(this);
    box_->setObjectName(QString::fromUtf8("动画框1"));
    box_->setGeometry(-1, -1, 397, 397);

    handleDot_.name = QString::fromUtf8("动画物体_控制点");
    handleDot_.text = QString::fromUtf8("■");
    handleDot_.textColor = QColor(0, 0, 255);
    handleDot_.textPixelSize = 12;
    handleDot_.zoomX = handleDot_.zoomY = 1000;
    handleDot_.rotateFollow = false;

    text_.name = QString::fromUtf8("动画物体_文字");

    picture_.name = QString::fromUtf8("动画物体_图片");
    picture_.zoomX = picture_.zoomY = 650;
    picture_.rotateFollow = true;
    picture_.layer = 0;
    picture_.angle = 0;
    picture_.flip = 0;
    picture_.opacity = 255;
}

// Accepting the press makes this pane the receiver of the matching release, even when the pointer
// has left the strip by then.
void CanvasWindow::mousePressEvent(QMouseEvent* e) {
    // The strip is the canvas's own, not MainWindow's.
    e->accept();
}

void CanvasWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit stripLeftReleased();
}
