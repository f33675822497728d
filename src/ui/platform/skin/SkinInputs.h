#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>

#include <optional>

// The skinned combo box: an editable combo whose items count from 1. Typed
// text stays as typed (no completion from the items), and the item changes
// only when one is picked from the list: the wheel and the Up, Down, Page Up
// and Page Down keys go on to the parent, as does a Delete with nothing to
// delete in the field.
class SkinComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit SkinComboBox(QWidget* parent = nullptr);
    // Inserts at a position from 1 (past the end appends).
    void insertItemAt(int position, const QString& text);
    QString itemTextAt(int position) const;
    void removeAllItems();  // keeps the edit text
    QString text() const { return currentText(); }
    void setText(const QString& t);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
};

class SkinSlider : public QSlider {
    Q_OBJECT
public:
    explicit SkinSlider(QWidget* parent = nullptr);

    // A double-click sets the slider to this value (and reports reset());
    // none is set at first, and a double-click then does nothing more than
    // two clicks do.
    void setResetValue(int value) { resetValue_ = value; }

signals:
    void reset();

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    std::optional<int> resetValue_;
};

// A check box whose box and tick are drawn by the skin itself, a dark tick
// on a white box, so the tick reads on the skin's dark panels.
class SkinCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SkinCheckBox(QWidget* parent = nullptr, const QString& text = {});
    static constexpr int kBoxSide = 14;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool hitButton(const QPoint& pos) const override;
};

class SkinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SkinEdit(QWidget* parent = nullptr);
};

// A multi-line text box; read-only boxes show outside text as plain text.
class SkinTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit SkinTextBox(QWidget* parent = nullptr);
};
