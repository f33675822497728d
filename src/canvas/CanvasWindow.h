#pragma once

#include <QWidget>

// The 400 x 400 pane that holds the animation box; glued into MainWindow at
// (297, 112).
class CanvasWindow : public QWidget {
    Q_OBJECT
public:
    explicit CanvasWindow(QWidget* parent = nullptr);
};
