/*
 * A text label with an optional colour behind it that reports mouse and wheel input through
 * signals. Presses, releases and double-clicks are signalled first and then go to QLabel, while
 * wheel turns end here.
 */
#include "platform/skin/SkinLabel.h"

#include "platform/skin/SkinTheme.h"

#include <QMouseEvent>
#include <QPainter>

SkinLabel::SkinLabel(QWidget* parent, const QString& text) : QLabel(parent) {
    // Keeps text that looks like markup from being rendered as rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(skin::yaheiFont(9));
    setTextColor(Qt::white);
}

void SkinLabel::setHighlight(QRgb argb) {
    if (highlight_ == argb) return;
    highlight_ = argb;
    update();
}

void SkinLabel::setTextColor(const QColor& c) {
    textColor_ = c;
    QPalette pal = palette();
    // WindowText is the palette role QLabel draws its text with.
    pal.setColor(QPalette::WindowText, c);
    setPalette(pal);
}

void SkinLabel::setShowsText(bool on) {
    if (showsText_ == on) return;
    showsText_ = on;
    update();
}

void SkinLabel::paintEvent(QPaintEvent* e) {
    // Filled before the text so that it lies underneath; zero alpha means no highlight.
    if (qAlpha(highlight_) != 0) {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(highlight_));
    }
    if (showsText_) QLabel::paintEvent(e);
}

void SkinLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit leftPressed(e->pos());
    QLabel::mousePressEvent(e);
}

void SkinLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit leftReleased(e->pos());
    QLabel::mouseReleaseEvent(e);
}

void SkinLabel::mouseDoubleClickEvent(QMouseEvent* e) {
    emit doubleClicked();
    QLabel::mouseDoubleClickEvent(e);
}

void SkinLabel::enterEvent(QEnterEvent* e) {
    QLabel::enterEvent(e);
    emit mouseEntered();
}

void SkinLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    emit mouseLeft();
}

void SkinLabel::wheelEvent(QWheelEvent* e) {
    // The event is valid only during this call, so receivers must handle it directly. Accepting it
    // afterwards stops it here whatever a slot did.
    emit wheelTurned(e);
    e->accept();
}
