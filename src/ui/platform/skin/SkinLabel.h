#pragma once

#include <QColor>
#include <QLabel>

// A skinned label. Shows its text as plain text only (outside text is never
// markup). The background highlight is an ARGB colour; 0 means none.
class SkinLabel : public QLabel {
    Q_OBJECT
public:
    explicit SkinLabel(QWidget* parent = nullptr, const QString& text = {});

    void setHighlight(QRgb argb);
    QRgb highlight() const { return highlight_; }
    void setTextColor(const QColor& c);
    QColor textColor() const { return textColor_; }
    // A label whose text another view paints (a caption of the canvas)
    // draws only its highlight; it keeps its text, font and colour.
    void setShowsText(bool on);
    // An integer tag (the caption labels are told apart by it).
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }

signals:
    void leftPressed(QPoint pos);
    void leftReleased(QPoint pos);
    void mouseEntered();
    void mouseLeft();
    void wheelTurned(QWheelEvent* event);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QRgb highlight_ = 0;
    QColor textColor_{Qt::white};
    int tag_ = 0;
    bool showsText_ = true;
};
