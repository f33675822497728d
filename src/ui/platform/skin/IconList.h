#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class ImageGroup;

// The skinned icon list: a grid of fixed-size items that show a picture from
// an image group and/or a text row. Items count from 1. Items can be added
// without redrawing; redraw() lays the list out and paints it once. Page Up
// and Page Down go on to the parent window, whose commands they are.
class IconList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit IconList(QWidget* parent = nullptr);
    ~IconList() override;

    void setImageGroup(const ImageGroup* group) { group_ = group; }
    void setItemSize(int width, int height);
    QSize itemSize() const { return itemSize_; }
    // The largest picture an item shows unscaled, in device pixels; larger
    // pictures are drawn reduced to fit it.
    QSize pictureBoxSize() const;
    // Text rows only (categories, layers) or pictures only (tiles).
    void setShowsText(bool on) { showsText_ = on; }
    bool showsText() const { return showsText_; }
    void setTextColor(const QColor& c) { textColor_ = c; }
    // Scrolls by whole rows, with no scroll bar taking the items' width: a
    // wheel notch moves one row, and at the end the last row shows whole.
    void setScrollsByRows(bool on);
    // The text item `item` shows: its own, or cut short with "…" when it is
    // wider than the item.
    QString shownText(int item) const;
    void setTextFont(const QFont& f) { textFont_ = f; }

    int count() const { return static_cast<int>(items_.size()); }
    void removeAll();
    // The new item is numbered count + 1.
    int appendItem(bool redrawNow = true);
    // Handle -1 shows no picture.
    void setItemPicture(int item, int handle, bool redrawNow = true);
    int itemPicture(int item) const;
    void setItemText(int item, const QString& text, bool redrawNow = true);
    QString itemText(int item) const;
    // A number kept with an item for its owner (0 unless set); not shown.
    void setItemData(int item, int data);
    int itemData(int item) const;
    // Marks one item and unmarks every other; 0 unmarks all.
    void selectExclusive(int item);
    int selectedItem() const { return selected_; }
    void redraw();

    // Takes the look (background, scroll bar) of another list.
    void takeSkinOf(const IconList& other);

    // Fills of this list may nest (events are dispatched while one lists
    // its folder). Each fill takes a token; starting another fill, or the
    // list's end, sets the older token, whose fill then gives up, so the
    // fill started last decides what the list shows. The token is plain
    // data, so the fill's worker threads may watch it too.
    using FillToken = std::shared_ptr<std::atomic<bool>>;  // true: superseded
    FillToken startFill();

    // Item under a point of the viewport, 0 for none.
    int itemAt(const QPoint& viewportPos) const;
    QRect itemRect(int item) const;  // in viewport coordinates

signals:
    void itemClicked(int item);
    void mouseEntered();
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    struct Item {
        int handle = -1;
        QString text;
        int data = 0;
    };
    const ImageGroup* group_ = nullptr;
    std::vector<Item> items_;
    static constexpr int kItemMargin = 2;     // item rectangle to its mark
    static constexpr int kPictureMargin = 3;  // mark to the picture
    QSize itemSize_{85, 85};
    bool showsText_ = false;
    bool byRows_ = false;
    int wheelRest_ = 0;  // eighths of a degree not yet a whole notch
    QRect textRect(const QRect& itemRect) const;
    QFont shownFont(int item) const;
    QColor textColor_{Qt::white};
    QFont textFont_;
    int selected_ = 0;
    int hover_ = 0;
    int pressed_ = 0;
    FillToken fill_;
    int columns() const;
    void updateScrollRange();
};
