/*
 * Keeps one picture and paints it stretched over the box, or centred at its own size and reduced
 * only when it is too large. Mouse presses and double-clicks are reported by signal and then
 * ignored, so the parent widget receives them too.
 */
#include "platform/skin/PictureBox.h"

#include "platform/PictureDecoder.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void PictureBox::setPictureBytes(const QByteArray& bytes) { setPicture(decodePicture(bytes)); }

void PictureBox::setStretch(bool on) {
    stretch_ = on;
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (stretch_) {
        p.drawImage(rect(), picture_);
        return;
    }
    QSize s = picture_.size();
    // In a 100 by 100 box, 200 by 100 becomes 100 by 50 and starts at y = 25.
    if (s.width() > width() || s.height() > height()) s.scale(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.drawImage(target, picture_);
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit leftPressed(e->pos());
    e->ignore();
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* e) {
    emit doubleClicked();
    e->ignore();
}
