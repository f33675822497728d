#pragma once

#include <QWidget>

// The 73 x 72 panel of the two caption colour pickers, over CaptionBar's
// left edge.
class CaptionColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit CaptionColorPanel(QWidget* parent = nullptr);
};
