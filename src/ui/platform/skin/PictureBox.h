#pragma once

#include <QImage>
#include <QWidget>

// A skinned picture box: shows a picture fitted into its area (kept in
// proportion, centred), or paints nothing without one.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    // Sets the picture from file bytes; undecodable bytes clear it.
    void setPictureBytes(const QByteArray& bytes);
    const QImage& picture() const { return picture_; }
    // Stretch to the whole box instead of fitting (strips and backgrounds).
    void setStretch(bool on);

signals:
    void leftPressed(QPoint pos);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QImage picture_;
    bool stretch_ = false;
};
