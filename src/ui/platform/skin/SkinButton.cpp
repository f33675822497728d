/*
 * Draws a push button either through a style sheet or, once a picture is set, by painting that
 * picture itself. The text setters store their value and rebuild the whole style sheet through
 * applyStyle, so colour and text-only mode can be set in any order.
 */
#include "platform/skin/SkinButton.h"

#include "platform/skin/SkinTheme.h"

#include <QPainter>

SkinButton::SkinButton(QWidget* parent, const QString& text) : QPushButton(text, parent) {
    setFont(skin::yaheiFont(9));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    applyStyle();
}

void SkinButton::applyStyle() {
    if (textOnly_) {
        setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; }").arg(textColor_.name()));
        return;
    }
    QString style = skin::buttonStyle();
    // Relies on the exact text "color: white;" in the shared style; if that wording changes,
    // textColor_ no longer has an effect here.
    style.replace("color: white;", QString("color: %1;").arg(textColor_.name()));
    setStyleSheet(style);
}

void SkinButton::setTextOnly(bool on) {
    textOnly_ = on;
    applyStyle();
}

void SkinButton::setTextColor(const QColor& c) {
    textColor_ = c;
    applyStyle();
}

void SkinButton::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void SkinButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    QPushButton::enterEvent(e);
    update();
    emit mouseEntered();
}

void SkinButton::leaveEvent(QEvent* e) {
    hover_ = false;
    QPushButton::leaveEvent(e);
    update();
    emit mouseLeft();
}

void SkinButton::paintEvent(QPaintEvent* e) {
    if (picture_.isNull()) {
        QPushButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture_);
    // The white veil is stronger while the button is held down, and absent once the pointer
    // leaves.
    if (hover_) p.fillRect(rect(), QColor(255, 255, 255, isDown() ? 70 : 40));
}
