#pragma once

#include <QObject>

#include <map>

class QWidget;

// The keyboard state of the whole program: which keys are held right now,
// by Qt key, the shifted and unshifted key of one physical key counted as
// one (Qt::Key_BraceLeft is held as Qt::Key_BracketLeft).
// One tracker per application; it installs itself as an application-wide
// event filter on first use.
class HeldKeys : public QObject {
    Q_OBJECT
public:
    static HeldKeys& instance();

    bool isHeld(Qt::Key key) const;
    // Feeds the state of one key directly, as a real press or release would;
    // for tests that run without a keyboard.
    void setHeld(Qt::Key key, bool held);
    void releaseAll() { held_.clear(); }

    // The key a press of `qtKey` counts as: braces as brackets, Enter as
    // Return; 0 for no key.
    static int heldAs(int qtKey);

    // Whether a text field (an edit box, a text box, an editable combo box)
    // that is not read-only has the keyboard: the keys then are typing, not
    // commands.
    static bool textFieldHasKeyboard();
    // Whether `w` is such a text field, or a part of one (the field of a
    // combo box or spin box, the viewport of a text box).
    static bool isTextField(const QWidget* w);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HeldKeys();
    // Physical key (scan code) -> the key it counted as at press time: the
    // Qt key of a release can differ from its press (Shift held in between).
    std::map<quint64, int> held_;
};
