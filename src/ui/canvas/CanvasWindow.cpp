/*
 * Paints the composition and hosts the box laid over it. The constructor fills three object
 * templates, whose values CartoonBox::createObject reads when the canvas set-up or a placed
 * picture needs a new object. Pane and box draw the same Composition, each with its own render
 * cache.
 */
#include "canvas/CanvasWindow.h"

#include "composition/Defaults.h"
#include "composition/Renderer.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

CanvasWindow::CanvasWindow(Composition& composition, QWidget* parent) : QWidget(parent), composition_(composition) {
    setObjectName("CanvasWindow");
    resize(400, 400);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&composition_, &Composition::captionChanged, this, [this](int index, const QRect& oldBox) {
        // The caption's old and new places are both repainted; a hidden caption adds an empty
        // rectangle.
        const Caption& c = composition_.caption(index);
        update(oldBox.united(c.shown ? c.box : QRect()));
    });

    box_ = new CartoonBox(&composition_, this);
    box_->setObjectName(QString::fromUtf8("动画框1"));
    // Covers the pane up to pixel 395 each way, which leaves the strip from 396 to 399 at the
    // right and bottom.
    box_->setGeometry(-1, -1, 397, 397);

    handleDot_.name = QString::fromUtf8("动画物体_控制点");
    handleDot_.text = QString::fromUtf8("■");
    handleDot_.textColor = QColor(0, 0, 255);
    handleDot_.textPixelSize = 12;
    handleDot_.zoomX = handleDot_.zoomY = 1000;
    handleDot_.rotateFollow = false;
    handleDot_.kind = ObjectKind::HandleDot;

    text_.name = QString::fromUtf8("动画物体_文字");
    text_.kind = ObjectKind::CaptionMark;

    // No kind is set here: createObject takes Picture and None alike as a picture for the
    // composition.
    picture_.name = QString::fromUtf8("动画物体_图片");
    picture_.zoomX = picture_.zoomY = kDefaultBodyZoom;
    picture_.rotateFollow = true;
    picture_.layer = 0;
    picture_.angle = 0;
    picture_.flip = Flip::None;
    picture_.opacity = 255;
}

void CanvasWindow::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    paintComposition(painter, composition_, e->rect(), nullptr, &renderCache_);
}

void CanvasWindow::mousePressEvent(QMouseEvent* e) {
    // The strip is the canvas's own, not MainWindow's.
    e->accept();
}

void CanvasWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit stripLeftReleased();
}
