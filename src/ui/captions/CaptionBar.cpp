/*
 * Builds the strip of caption boxes, size fields and buttons as child widgets at fixed positions,
 * so nothing moves when the bar is resized. It connects no signals itself; CaptionEditor reaches
 * the controls through the getters. The default chooseFont callback is set here too and can be
 * replaced, since it is a public member.
 */
#include "captions/CaptionBar.h"

#include "captions/CaptionEditing.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

#include <QFontDialog>
#include <QKeyEvent>

CaptionBar::CaptionBar(QWidget* parent) : QWidget(parent) {
    setObjectName("CaptionBar");
    resize(417, 109);
    // A child widget paints no background of its own unless this is on, so without it the Window
    // colour below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, skin::kPanelLight);
    setPalette(pal);

    caption1_ = new SkinComboBox(this);
    caption1_->setObjectName(QString::fromUtf8("组合框EX1_透明标签1"));
    caption1_->setGeometry(74, 7, 336, 25);
    caption1_->setEditText(QString::fromUtf8("本软件为免费软件，如果觉得喜欢"));

    caption2_ = new SkinComboBox(this);
    caption2_->setObjectName(QString::fromUtf8("组合框EX1_透明标签2"));
    caption2_->setGeometry(74, 41, 336, 25);
    caption2_->setEditText(QString::fromUtf8("可以进入设置，捐赠我~(*^__^*)"));

    font_ = skin::place(new SkinButton(this, QString::fromUtf8("字体")), "按钮EX3_字体选择框", 5, 78, 64, 24);

    // Output size of the saved picture and the save button.
    widthLabel_ = skin::place(new SkinLabel(this, QString::fromUtf8("图片宽：")), "标签EX1", 71, 83, 52, 18);
    width_ = skin::place(new SkinEdit(this), "编辑框EX1", 123, 80, 50, 20);
    heightLabel_ = skin::place(new SkinLabel(this, QString::fromUtf8("高：")), "标签EX2", 168, 79, 30, 20);
    height_ = skin::place(new SkinEdit(this), "编辑框EX2", 198, 80, 50, 20);
    // The width field reaches into this label's left edge: keep the text clear of it.
    heightLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    save_ = skin::place(new SkinButton(this, QString::fromUtf8("保存并复制")), "按钮EX1", 256, 77, 72, 25);
    openFolder_ = skin::place(new SkinButton(this, QString::fromUtf8("打开文件夹")), "按钮EX2", 338, 77, 70, 25);

    chooseFont = [this](const QFont& initial) -> std::optional<QFont> {
        bool ok = false;
        // window() is evaluated when the dialog opens, so the dialog belongs to whatever top-level
        // window holds the bar at that moment.
        const QFont chosen = QFontDialog::getFont(&ok, initial, window());
        if (!ok) return std::nullopt;
        return keepStylesTheFamilyLacks(chosen, initial);
    };
}

// QWidget's own handler ignores an unused key, which would send it on to the parent widget.
void CaptionBar::keyPressEvent(QKeyEvent* e) {
    // Whatever its controls leave is ours, as in a window of its own.
    e->accept();
}
