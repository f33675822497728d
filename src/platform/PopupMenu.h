#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;

// The skinned pop-up menu: items numbered from 1 in the order added, a
// separator counts as an item. Choosing an item calls the item callback with
// (item number, 14, 0, 0); 14 is the code of a chosen item.
class PopupMenu {
public:
    static constexpr int kItemChosen = 14;
    using Callback = std::function<void(int item, int eventCode, int, int)>;

    PopupMenu();
    ~PopupMenu();

    void setCallback(Callback cb) { callback_ = std::move(cb); }
    // The skin: text colour, frame and separator colour (ARGB) and the
    // height of an item row in pixels.
    void setSkin(unsigned textArgb, unsigned lineArgb, int itemHeight);
    // Removes every item.
    void clear();
    int addItem(const QString& text);
    int addSeparator(const QString& text);
    int itemCount() const { return static_cast<int>(items_.size()); }
    QString itemText(int item) const;
    bool isSeparator(int item) const;

    // Shows the menu at a screen position and returns at once; the callback
    // runs when an item is chosen.
    void popup(const QPoint& globalPos);
    // The menu widget while it exists (for tests and styling).
    QMenu* menu() const;
    // Runs the callback as a choice of `item` would.
    void choose(int item);

private:
    struct Item {
        QString text;
        bool separator;
    };
    std::vector<Item> items_;
    Callback callback_;
    unsigned textArgb_ = 0xff000000;
    unsigned lineArgb_ = 0xff606060;
    int itemHeight_ = 25;
    std::unique_ptr<QMenu> menu_;
    void rebuild();
};
