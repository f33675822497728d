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

bool HeldKeys::isHeld(Qt::Key key) const {
    const int k = heldAs(key);
    if (k == 0) return false;
    return std::any_of(held_.begin(), held_.end(), [k](const auto& kv) { return kv.second == k; });
}

void HeldKeys::setHeld(Qt::Key key, bool held) {
    const int k = heldAs(key);
    if (k == 0) return;
    if (held) {
        held_[kFedKey | quint64(k)] = k;
    } else {
        held_.erase(kFedKey | quint64(k));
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
        const int key = heldAs(k->key());
        const quint64 code = k->nativeScanCode() ? quint64(k->nativeScanCode()) : (kFedKey | quint64(key));
        if (event->type() == QEvent::KeyPress) {
            if (key) held_[code] = key;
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

int HeldKeys::heldAs(int qtKey) {
    switch (qtKey) {
    case 0:
    case Qt::Key_unknown: return 0;
    case Qt::Key_BraceLeft: return Qt::Key_BracketLeft;
    case Qt::Key_BraceRight: return Qt::Key_BracketRight;
    case Qt::Key_Enter: return Qt::Key_Return;
    default: return qtKey;
    }
}

bool HeldKeys::textFieldHasKeyboard() { return isTextField(QApplication::focusWidget()); }

bool HeldKeys::isTextField(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        // Read-only boxes take no typing.
        if (const auto* combo = qobject_cast<const QComboBox*>(w)) return combo->isEditable();
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) return !edit->isReadOnly();
        if (const auto* box = qobject_cast<const QPlainTextEdit*>(w)) return !box->isReadOnly();
        if (const auto* box = qobject_cast<const QTextEdit*>(w)) return !box->isReadOnly();
        if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w)) return !spin->isReadOnly();
        if (w->isWindow()) break;
    }
    return false;
}
