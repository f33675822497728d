#pragma once

#include <QColor>
#include <QImage>
#include <QPushButton>

// A skinned button: a text button, or a picture button when given a picture.
// Reports the mouse entering and leaving (for hover colours).
class SkinButton : public QPushButton {
    Q_OBJECT
public:
    explicit SkinButton(QWidget* parent = nullptr, const QString& text = {});

    void setTextColor(const QColor& c);
    // Only the text, straight on the skin behind it, without a button face.
    void setTextOnly(bool on);
    QColor textColor() const { return textColor_; }
    // Shows the picture instead of the skinned face (hover brightens it).
    void setPicture(const QImage& picture);

signals:
    void mouseEntered();
    void mouseLeft();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QColor textColor_{Qt::white};
    QImage picture_;
    bool hover_ = false;
    bool textOnly_ = false;
    void applyStyle();
};
