/*
 * Sets up a secondary window's skin: it fixes the size, lays a painted or given picture at the
 * bottom, attaches the drag handler and adds title buttons. skinWindow() does the framing and the
 * two button makers then put children on the same window. Ownership follows Qt's parent chain,
 * from window to background to drag handler.
 */
#include "platform/skin/SkinWindow.h"

#include "platform/skin/PictureBox.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinArt.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinTheme.h"
#include "platform/skin/WindowDrag.h"
#include "platform/skin/WindowPlace.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace skin {

QImage windowBackground(int width, int height) {
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.fillRect(img.rect(), kPanel);
    const int band = 56;
    QLinearGradient g(0, 0, 0, band);
    g.setColorAt(0, kStripTop);
    g.setColorAt(1, kStripBottom);
    p.fillRect(QRect(0, 0, width, band), g);
    p.setPen(QPen(kStripBottom, 2));
    p.setBrush(Qt::NoBrush);
    // The 2-pixel pen runs along the middle of the rectangle's edge, so the inset of 1 keeps the
    // whole border inside the picture, on its outermost two pixels.
    p.drawRect(QRectF(1, 1, width - 2, height - 2));
    return img;
}

PictureBox* skinWindow(QWidget* window, int width, int height, const QImage& picture, bool draggable) {
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setFixedSize(width, height);
    auto* background = place(new PictureBox(window), "背景", 0, 0, width, height);
    background->setStretch(true);
    background->setPicture(picture.isNull() ? windowBackground(width, height) : picture);
    background->lower();
    if (draggable) new StripDrag(background);  // a child of the background
    // Comes after setFixedSize(), because centring works from the window's size.
    centreOverMainWindow(window);
    return background;
}

SkinButton* minimiseButton(QWidget* window, const char* designName, int left, int top) {
    auto* b = place(new SkinButton(window), designName, left, top, 23, 23);
    b->setPicture(skinart::glyphButton("minimise", 23, 23));
    // The window is also the connection's context, so the captured pointer is not used after the
    // window is gone.
    QObject::connect(b, &QPushButton::clicked, window, [window] { window->showMinimized(); });
    return b;
}

SkinButton* closeButton(QWidget* window, const char* designName, int left, int top) {
    auto* b = place(new SkinButton(window), designName, left, top, 23, 23);
    b->setPicture(skinart::glyphButton("close", 23, 23));
    QObject::connect(b, &QPushButton::clicked, window, &QWidget::close);
    return b;
}

}  // namespace skin
