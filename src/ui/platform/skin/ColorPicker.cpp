#include "platform/skin/ColorPicker.h"

#include <QColorDialog>
#include <QPainter>

ColorPicker::ColorPicker(QWidget* parent, const QColor& color) : QPushButton(parent), color_(color) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    chooseColor = [this](const QColor& current) { return QColorDialog::getColor(current, window()); };
    connect(this, &QPushButton::clicked, this, &ColorPicker::choose);
}

void ColorPicker::setColor(const QColor& c) {
    if (!c.isValid() || c == color_) return;
    color_ = c;
    update();
}

void ColorPicker::choose() {
    if (!chooseColor) return;
    const QColor chosen = chooseColor(color_);
    if (chosen.isValid()) emit colorChosen(chosen);
}

void ColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hot = underMouse() || isDown();
    p.setPen(QColor(hot ? 0x4aa3ff : 0x2a78d4));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawRoundedRect(frame, 2, 2);
    // The swatch on the left, a small drop arrow on the right.
    const int arrowWidth = 14;
    const QRect swatch(4, 4, width() - arrowWidth - 8, height() - 8);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(color_);
    p.drawRect(swatch);
    const QPointF tip(width() - arrowWidth / 2.0 - 2, height() / 2.0 + 2.5);
    const QPointF arrow[] = {tip + QPointF(-4, -5), tip + QPointF(4, -5), tip};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2a, 0x78, 0xd4));
    p.drawPolygon(arrow, 3);
}
