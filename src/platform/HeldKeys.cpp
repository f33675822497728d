#include "platform/HeldKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace {
// Keys fed without a scan code get one of their own, out of the range of
// real scan codes.
constexpr quint64 kFedKey = quint64(1) << 40;
}  // namespace

HeldKeys& HeldKeys::instance() {
    static HeldKeys* keys = [] {
        auto* k = new HeldKeys();
        QCoreApplication::instance()->installEventFilter(k);
        return k;
    }();
    return *keys;
}

HeldKeys::HeldKeys() : QObject(QCoreApplication::instance()) {}

bool HeldKeys::isHeld(int virtualKey) const {
    if (virtualKey <= 0) return false;
    return std::any_of(held_.begin(), held_.end(), [virtualKey](const auto& kv) { return kv.second == virtualKey; });
}

void HeldKeys::setHeld(int virtualKey, bool held) {
    if (held) {
        held_[kFedKey | quint64(virtualKey)] = virtualKey;
    } else {
        held_.erase(kFedKey | quint64(virtualKey));
    }
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The filter sees one key event several times on its way to the
        // focus widget; the window gets it exactly once. Auto-repeat sends
        // press/release pairs for a key that stays down.
        if (!watched->isWindowType()) break;
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->isAutoRepeat()) break;
        const int vk = virtualKey(k->key());
        const quint64 code = k->nativeScanCode() ? quint64(k->nativeScanCode()) : (kFedKey | quint64(vk));
        if (event->type() == QEvent::KeyPress) {
            if (vk) held_[code] = vk;
        } else {
            held_.erase(code);
        }
        break;
    }
    case QEvent::ApplicationStateChange:
        // A key released while another program has the focus never reports
        // its release here; forget every key rather than keep one stuck.
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
            held_.clear();
        }
        break;
    default:
        break;
    }
    return false;
}

int HeldKeys::virtualKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 219;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 221;
    default: return 0;
    }
}

bool HeldKeys::textFieldHasKeyboard() {
    const QWidget* w = QApplication::focusWidget();
    if (!w) return false;
    // Read-only boxes take no typing.
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(w)) return !box->isReadOnly();
    if (const auto* box = qobject_cast<const QTextEdit*>(w)) return !box->isReadOnly();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
    return false;
}
