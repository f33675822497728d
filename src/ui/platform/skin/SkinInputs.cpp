/*
 * Gives the standard input widgets the skin's look and changes how some of them take input. The
 * combo box translates positions from 1 to Qt's indexes from 0 and protects the typed text while
 * its items change. Keys and wheel turns it does not want are ignored, which hands them to the
 * parent. The slider adds a reset by double-click, and the check box paints itself entirely.
 */
#include "platform/skin/SkinInputs.h"

#include "platform/skin/SkinTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

SkinComboBox::SkinComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Pressing Enter must not add the typed text to the items.
    setInsertPolicy(QComboBox::NoInsert);
    // Has to follow setEditable, which creates the line edit that owns the completer.
    setCompleter(nullptr);
    setFont(skin::yaheiFont(9));
    setStyleSheet(
        "QComboBox { background: #ffffff; color: #202020; border: 1px solid #2a78d4; border-radius: 2px; padding: 0 4px; }"
        "QComboBox::drop-down { width: 18px; border-left: 1px solid #2a78d4; background: #4aa3ff; }"
        "QComboBox QAbstractItemView { background: #ffffff; color: #202020; selection-background-color: #4aa3ff; }");
}

void SkinComboBox::insertItemAt(int position, const QString& text) {
    // Inserting into an empty combo makes the new item current and would overwrite what was typed.
    const QString keep = currentText();
    int index = position - 1;
    // Positions below 1 insert at the front. With 3 items, position 9 becomes index 3, which
    // appends.
    if (index < 0) index = 0;
    if (index > count()) index = count();
    insertItem(index, text);
    setEditText(keep);
}

QString SkinComboBox::itemTextAt(int position) const {
    if (position < 1 || position > count()) return {};
    return itemText(position - 1);
}

void SkinComboBox::removeAllItems() {
    // clear() empties the edit field as well, so the text is put back afterwards.
    const QString keep = currentText();
    clear();
    setEditText(keep);
}

void SkinComboBox::setText(const QString& t) { setEditText(t); }

void SkinComboBox::keyPressEvent(QKeyEvent* e) {
    const bool alt = e->modifiers() & Qt::AltModifier;
    bool passOn = false;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        passOn = !alt;  // Alt with an arrow opens or closes the list
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        passOn = true;
        break;
    case Qt::Key_Delete: {
        const QLineEdit* edit = lineEdit();
        // With "abc" in the field, the cursor at the end and no selection, Delete goes to the
        // parent; with the cursor after "a" it removes the "b" here.
        passOn = !edit || (!edit->hasSelectedText() && edit->cursorPosition() == edit->text().size());
        break;
    }
    default:
        break;
    }
    if (passOn) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void SkinComboBox::wheelEvent(QWheelEvent* e) { e->ignore(); }

SkinSlider::SkinSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setStyleSheet(
        "QSlider::groove:horizontal { height: 6px; background: #1d3b63; border-radius: 3px; }"
        "QSlider::sub-page:horizontal { background: #4aa3ff; border-radius: 3px; }"
        "QSlider::handle:horizontal { width: 14px; margin: -5px 0; background: #ffffff; border: 1px solid #2a78d4; border-radius: 7px; }");
}

void SkinSlider::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!resetValue_ || e->button() != Qt::LeftButton) {
        QSlider::mouseDoubleClickEvent(e);
        return;
    }
    // setValue limits the value to the slider's range and reports no change if it is already
    // there; reset() is emitted either way.
    setValue(*resetValue_);
    emit reset();
    e->accept();
}

SkinCheckBox::SkinCheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent) {
    setFont(skin::yaheiFont(9));
}

void SkinCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Stands for enabled, not ticked; it picks between the normal and the greyed colours.
    const bool on = isEnabled();
    // The half-pixel offsets put the 1-pixel outline on whole pixels. In a control 20 high the box
    // starts at y = 3 + 0.5 and is 13 wide.
    const QRectF box(1.5, (height() - kBoxSide) / 2.0 + 0.5, kBoxSide - 1, kBoxSide - 1);
    p.setPen(QPen(on ? QColor(0x4a, 0xa3, 0xff) : QColor(0x60, 0x70, 0x88), 1));
    p.setBrush(on ? QColor(Qt::white) : QColor(0x9a, 0xa4, 0xb4));
    p.drawRoundedRect(box, 2, 2);
    if (isChecked()) {
        // A bold tick across most of the box, dark on the white.
        QPainterPath tick;
        // The points are fractions of the box, so the tick follows a change of kBoxSide.
        tick.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.76);
        tick.lineTo(box.left() + box.width() * 0.82, box.top() + box.height() * 0.24);
        p.setPen(QPen(on ? QColor(0x10, 0x3c, 0x7a) : QColor(0x40, 0x48, 0x58), 2.4, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    p.setPen(on ? QColor(Qt::white) : QColor(0xa0, 0xa8, 0xb8));
    p.setFont(font());
    // Text begins at x = 14 + 6 = 20 and gets the rest of the width.
    p.drawText(QRect(kBoxSide + 6, 0, width() - kBoxSide - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The whole control takes the click, box and text alike.
bool SkinCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    setFont(skin::yaheiFont(9));
    setStyleSheet("QLineEdit { background: #ffffff; color: #202020; border: 1px solid #2a78d4; border-radius: 2px; }");
}

SkinTextBox::SkinTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(skin::yaheiFont(9));
    setStyleSheet("QPlainTextEdit { background: #ffffff; color: #202020; border: 1px solid #2a78d4; }");
}
