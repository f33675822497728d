/*
 * Lays out the bar on a light panel and gives its two caption combo boxes their starting texts.
 */
#include "captions/CaptionBar.h"

#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinTheme.h"

CaptionBar::CaptionBar(QWidget* parent) : QWidget(parent) {
    setObjectName("CaptionBar");
    resize(417, 109);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanelLight);
    setPalette(pal);

    caption1_ = new SkinComboBox(this);
    caption1_->setObjectName(QString::fromUtf8("组合框EX1_透明标签1"));
    // The starting texts are set before CaptionEditor connects to the combos, so they do not pass
    // through setCaptionText().
    caption1_->setGeometry(74, 7, 336, 25);
    caption1_->setEditText(QString::fromUtf8("本软件为免费软件，如果觉得喜欢"));

    caption2_ = new SkinComboBox(this);
    caption2_->setObjectName(QString::fromUtf8("组合框EX1_透明标签2"));
    caption2_->setGeometry(74, 41, 336, 25);
    caption2_->setEditText(QString::fromUtf8("可以进入设置，捐赠我~(*^__^*)"));
}
