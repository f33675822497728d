#pragma once

#include <QString>
#include <QWidget>

namespace skin {

// Names a control (its object name, which tests and look-ups use) and puts
// it at its place in its window.
template <typename W>
W* place(W* w, const char* objectName, int left, int top, int width, int height) {
    w->setObjectName(QString::fromUtf8(objectName));
    w->setGeometry(left, top, width, height);
    return w;
}

}  // namespace skin
