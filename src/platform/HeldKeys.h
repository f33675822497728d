#pragma once

#include <QObject>

#include <map>

// The keyboard state of the whole program: which keys are held right now,
// by virtual-key code (37-40 arrows, 219 and 221 the bracket keys, ...).
// One tracker per application; it installs itself as an application-wide
// event filter on first use.
class HeldKeys : public QObject {
    Q_OBJECT
public:
    static HeldKeys& instance();

    bool isHeld(int virtualKey) const;
    // Feeds the state of one key directly, as a real press or release would;
    // for tests that run without a keyboard.
    void setHeld(int virtualKey, bool held);
    void releaseAll() { held_.clear(); }

    // The virtual-key code of a Qt key, 0 for keys the program never asks for.
    static int virtualKey(int qtKey);

    // Whether a text field (an edit box, a text box, an editable combo box)
    // that is not read-only has the keyboard: the keys then are typing, not
    // commands.
    static bool textFieldHasKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HeldKeys();
    // Physical key (scan code) -> its virtual-key code at press time: the Qt
    // key of a release can differ from its press (Shift held in between).
    std::map<quint64, int> held_;
};
