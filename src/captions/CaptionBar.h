#pragma once

#include <QWidget>

class SkinButton;
class SkinComboBox;
class SkinEdit;
class SkinLabel;

// The 417 x 109 bar under the canvas: caption texts, font, output size and
// the save and open-folder buttons.
class CaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit CaptionBar(QWidget* parent = nullptr);

    SkinComboBox* caption1Combo() const { return caption1_; }
    SkinComboBox* caption2Combo() const { return caption2_; }
    SkinEdit* widthEdit() const { return width_; }          // 编辑框EX1
    SkinEdit* heightEdit() const { return height_; }        // 编辑框EX2
    SkinButton* saveButton() const { return save_; }        // 按钮EX1 "保存并复制"

private:
    SkinComboBox* caption1_;
    SkinComboBox* caption2_;
    SkinLabel* widthLabel_;
    SkinEdit* width_;
    SkinLabel* heightLabel_;
    SkinEdit* height_;
    SkinButton* save_;
};
