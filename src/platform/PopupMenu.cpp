/*
 * Holds the menu's items as a plain list and builds the QMenu from it only when popup() finds
 * none. Adding an item drops the built widget, so the next popup() shows the longer list. A
 * triggered action reaches the callback through choose().
 */
#include "platform/PopupMenu.h"

#include <QAction>
#include <QMenu>

PopupMenu::PopupMenu() = default;
// Defined here, where QMenu is a complete type, because the unique_ptr member needs that to delete
// it.
PopupMenu::~PopupMenu() = default;

int PopupMenu::addItem(const QString& text) {
    items_.push_back({text, false});
    menu_.reset();
    return itemCount();
}

int PopupMenu::addSeparator(const QString& text) {
    items_.push_back({text, true});
    menu_.reset();
    return itemCount();
}

QString PopupMenu::itemText(int item) const {
    if (item < 1 || item > itemCount()) return {};
    return items_[static_cast<size_t>(item - 1)].text;
}

bool PopupMenu::isSeparator(int item) const {
    return item >= 1 && item <= itemCount() && items_[static_cast<size_t>(item - 1)].separator;
}

void PopupMenu::rebuild() {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("CanvasMenu");
    menu_->setStyleSheet(
        "QMenu { background: #ffffff; border: 1px solid #606060; padding: 3px; }"
        "QMenu::item { color: #000000; height: 25px; padding: 0px 18px; }"
        "QMenu::item:selected { background: #dfe9f7; color: #000000; }"
        "QMenu::separator { height: 1px; background: #c0c0c0; margin: 2px 2px; }");
    for (int i = 1; i <= itemCount(); ++i) {
        const Item& it = items_[static_cast<size_t>(i - 1)];
        if (it.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* a = menu_->addAction(it.text);
        // `i` is captured by value, so each action keeps its own item number. The raw `this` holds
        // because this object owns the menu and its actions.
        QObject::connect(a, &QAction::triggered, [this, i] { choose(i); });
    }
}

void PopupMenu::popup(const QPoint& globalPos) {
    if (!menu_) rebuild();
    menu_->popup(globalPos);
}

// Null before the first popup() and again after an item is added.
QMenu* PopupMenu::menu() const { return menu_.get(); }

void PopupMenu::choose(int item) {
    if (callback_) callback_(item, kItemChosen, 0, 0);
}
