#pragma once

#include <QWidget>

class ColorPicker;

// The 73 x 72 panel of the two caption colour pickers, over CaptionBar's
// left edge.
class CaptionColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit CaptionColorPanel(QWidget* parent = nullptr);

    ColorPicker* picker1() const { return picker1_; }  // 颜色选择器1_透明标签1
    ColorPicker* picker2() const { return picker2_; }  // 颜色选择器1_透明标签2

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    ColorPicker* picker1_;
    ColorPicker* picker2_;
};
