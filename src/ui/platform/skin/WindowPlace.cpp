/*
 * Works out where windows go: one function moves a window over the main window or the screen, the
 * other just computes a position from sizes.
 */
#include "platform/skin/WindowPlace.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace skin {

void centreOverMainWindow(QWidget* window) {
    QRect over;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w != window && w->objectName() == QLatin1String("MainWindow") && w->isVisible()) {
            over = w->frameGeometry();
            break;
        }
    }
    if (over.isEmpty()) {
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        over = screen->availableGeometry();
    }
    // The window's own centre is relative to its corner, so the difference is the new top left
    // corner.
    window->move(over.center() - window->rect().center());
}

QPoint placeOnScreen(const QSize& size, const QRect& available) {
    // For a room of 1000 from 0, length 400 starts at 300; length 1200 starts at -200 with
    // fromEnd, else at 0.
    const auto along = [](int from, int room, int length, bool fromEnd) {
        if (length > room) return fromEnd ? from + room - length : from;
        return from + (room - length) / 2;
    };
    return {along(available.left(), available.width(), size.width(), true),
            along(available.top(), available.height(), size.height(), false)};
}

}  // namespace skin
