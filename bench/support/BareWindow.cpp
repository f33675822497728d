// The baseline of the start-up benchmark: a Qt program that links nothing
// but Qt Widgets and shows an empty 1100 x 667 window.
#include "FirstFrame.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1100, 667);
    window.winId();  // the native window exists before the watch goes on
    FirstFrame watch(window.windowHandle());
    window.show();
    return QApplication::exec();
}
