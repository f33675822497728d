#pragma once

#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class SkinButton;
class SkinComboBox;
class SkinEdit;
class SkinLabel;

// The 417 x 109 bar under the canvas: caption texts, font, output size and
// the save and open-folder buttons. It stands for a window of its own, so
// the keys typed in it never reach MainWindow.
class CaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit CaptionBar(QWidget* parent = nullptr);

    SkinComboBox* caption1Combo() const { return caption1_; }
    SkinComboBox* caption2Combo() const { return caption2_; }
    SkinButton* fontButton() const { return font_; }               // 按钮EX3_字体选择框
    SkinEdit* widthEdit() const { return width_; }                 // 编辑框EX1
    SkinEdit* heightEdit() const { return height_; }               // 编辑框EX2
    SkinButton* saveButton() const { return save_; }               // 按钮EX1 "保存并复制"
    SkinButton* openFolderButton() const { return openFolder_; }   // 按钮EX2 "打开文件夹"

    // The font dialog (通用对话框1): asks for a font starting from `initial`;
    // nothing when cancelled. Defaults to the system font dialog, whose
    // answer keeps the styles of `initial` it cannot offer for the family.
    std::function<std::optional<QFont>(const QFont& initial)> chooseFont;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    SkinComboBox* caption1_;
    SkinComboBox* caption2_;
    SkinButton* font_;
    SkinLabel* widthLabel_;
    SkinEdit* width_;
    SkinLabel* heightLabel_;
    SkinEdit* height_;
    SkinButton* save_;
    SkinButton* openFolder_;
};
