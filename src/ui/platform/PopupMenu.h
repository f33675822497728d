#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

// The skinned pop-up menu: items numbered from 1 in the order added, a
// separator counts as an item. Each item carries what choosing it does.
class PopupMenu {
public:
    using Action = std::function<void()>;

    PopupMenu();
    ~PopupMenu();

    // The skin: text colour, frame and separator colour (ARGB) and the
    // height of an item row in pixels.
    void setSkin(unsigned textArgb, unsigned lineArgb, int itemHeight);
    // Removes every item.
    void clear();
    int addItem(const QString& text, Action action);
    int addSeparator(const QString& text);
    int itemCount() const { return static_cast<int>(items_.size()); }
    QString itemText(int item) const;
    bool isSeparator(int item) const;
    // The first item showing `text`, 0 for none.
    int itemNumbered(const QString& text) const;

    // Shows the menu at a screen position and returns at once; an item's
    // action runs when it is chosen.
    void popup(const QPoint& globalPos);
    // The menu widget while it exists (for tests and styling).
    QMenu* menu() const;
    // Runs the action of `item`, as choosing it does; a separator or a
    // number past the items does nothing.
    void choose(int item);

private:
    struct Item {
        QString text;
        bool separator;
        Action action;
    };
    std::vector<Item> items_;
    unsigned textArgb_ = 0xff000000;
    unsigned lineArgb_ = 0xff606060;
    int itemHeight_ = 25;
    std::unique_ptr<QMenu> menu_;
    void rebuild();
};
