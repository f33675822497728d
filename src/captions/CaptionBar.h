#pragma once

#include <QWidget>

class SkinComboBox;

// The 417 x 109 bar under the canvas: caption texts, font, output size and
// the save and open-folder buttons.
class CaptionBar : public QWidget {
    Q_OBJECT
public:
    explicit CaptionBar(QWidget* parent = nullptr);

    SkinComboBox* caption1Combo() const { return caption1_; }
    SkinComboBox* caption2Combo() const { return caption2_; }

private:
    SkinComboBox* caption1_;
    SkinComboBox* caption2_;
};
