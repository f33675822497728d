#include "platform/PopupMenu.h"

#include <QAction>
#include <QColor>
#include <QMenu>

PopupMenu::PopupMenu() = default;
PopupMenu::~PopupMenu() = default;

int PopupMenu::addItem(const QString& text, Action action) {
    items_.push_back({text, false, std::move(action)});
    menu_.reset();
    return itemCount();
}

int PopupMenu::addSeparator(const QString& text) {
    items_.push_back({text, true, {}});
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

int PopupMenu::itemNumbered(const QString& text) const {
    for (int i = 1; i <= itemCount(); ++i)
        if (items_[static_cast<size_t>(i - 1)].text == text) return i;
    return 0;
}

void PopupMenu::setSkin(unsigned textArgb, unsigned lineArgb, int itemHeight) {
    textArgb_ = textArgb;
    lineArgb_ = lineArgb;
    itemHeight_ = itemHeight > 0 ? itemHeight : 25;
    menu_.reset();
}

void PopupMenu::clear() {
    items_.clear();
    menu_.reset();
}

void PopupMenu::rebuild() {
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName("CanvasMenu");
    const auto css = [](unsigned argb) {
        const QColor c = QColor::fromRgba(argb);
        return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    // A light sheet with a soft blue bar under the pointed item; the frame
    // and the separator share the line colour.
    menu_->setStyleSheet(
        QString("QMenu { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #ffffff, stop:1 #f1f4f8);"
                " border: 1px solid %2; border-radius: 3px; padding: 3px 2px; }"
                "QMenu::item { color: %1; min-height: %3px; padding: 0px 22px 0px 18px; background: transparent; }"
                "QMenu::item:selected { color: %1; border-radius: 2px;"
                " background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e6f0fc, stop:1 #cfe2f8); }"
                "QMenu::separator { height: 1px; background: %2; margin: 3px 8px; }")
            .arg(css(textArgb_), css(lineArgb_), QString::number(itemHeight_)));
    for (int i = 1; i <= itemCount(); ++i) {
        const Item& it = items_[static_cast<size_t>(i - 1)];
        if (it.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* a = menu_->addAction(it.text);
        QObject::connect(a, &QAction::triggered, [this, i] { choose(i); });
    }
}

void PopupMenu::popup(const QPoint& globalPos) {
    if (!menu_) rebuild();
    menu_->popup(globalPos);
}

QMenu* PopupMenu::menu() const { return menu_.get(); }

void PopupMenu::choose(int item) {
    if (item < 1 || item > itemCount()) return;
    // A copy: the action may rebuild the menu.
    const Action action = items_[static_cast<size_t>(item - 1)].action;
    if (action) action();
}
