/*
 * Sets up the look of the skinned input controls with style sheets, and gives the combo box its
 * own item numbering and key handling. The combo's public positions count from 1 while Qt's
 * indexes count from 0, so its methods convert between them. The methods that change the item list
 * save the edit text first and put it back afterwards, because Qt changes that text as items come
 * and go.
 */
#include "platform/skin/SkinInputs.h"

#include "platform/skin/SkinTheme.h"

#include <QKeyEvent>
#include <QWheelEvent>

SkinComboBox::SkinComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setFont(skin::yaheiFont(9));
    setStyleSheet(
        "QComboBox { background: #ffffff; color: #202020; border: 1px solid #2a78d4; border-radius: 2px; padding: 0 4px; }"
        "QComboBox::drop-down { width: 18px; border-left: 1px solid #2a78d4; background: #4aa3ff; }"
        "QComboBox QAbstractItemView { background: #ffffff; color: #202020; selection-background-color: #4aa3ff; }");
}

void SkinComboBox::insertItemAt(int position, const QString& text) {
    const QString keep = currentText();
    // Position 1 becomes index 0, as do zero and negative positions; with 3 items, position 9
    // becomes 8 and is cut to 3, which appends.
    int index = position - 1;
    if (index < 0) index = 0;
    if (index > count()) index = count();
    insertItem(index, text);
    // Qt makes the first item put into an empty combo the current one and shows it in the field,
    // so the earlier text is restored.
    setEditText(keep);
}

QString SkinComboBox::itemTextAt(int position) const {
    if (position < 1 || position > count()) return {};
    return itemText(position - 1);
}

void SkinComboBox::removeAllItems() {
    const QString keep = currentText();
    clear();
    // clear() empties the edit field along with the items.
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
        // With a selection, or with the cursor before the end, Delete has something to remove and
        // stays here.
        passOn = !edit || (!edit->hasSelectedText() && edit->cursorPosition() == edit->text().size());
        break;
    }
    default:
        break;
    }
    if (passOn) {
        // Qt offers an ignored key event to the parent widget.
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

SkinCheckBox::SkinCheckBox(QWidget* parent, const QString& text) : QCheckBox(text, parent) {
    setFont(skin::yaheiFont(9));
    setStyleSheet("QCheckBox { color: #ffffff; }");
}

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    setFont(skin::yaheiFont(9));
    setStyleSheet("QLineEdit { background: #ffffff; color: #202020; border: 1px solid #2a78d4; border-radius: 2px; }");
}

SkinTextBox::SkinTextBox(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(skin::yaheiFont(9));
    setStyleSheet("QPlainTextEdit { background: #ffffff; color: #202020; border: 1px solid #2a78d4; }");
}
