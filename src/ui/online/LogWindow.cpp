#include "online/LogWindow.h"

#include "online/OnlineSkin.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

using skin::place;

QString releaseHistoryText() {
    return QString::fromUtf8(
        "======2016.10.1---MugsmithV4.0=======\n"
        "1. 新增个人图库：保存的图片按图库存放，随时拿出来再用。\n"
        "2. 新增在线人数显示和自动检查更新。\n"
        "3. 文字可以自由拖动、缩放，支持两行文字。\n"
        "4. 修正保存时偶尔截到别的窗口的问题。\n"
        "\n"
        "======2016.6.18---MugsmithV3.0=======\n"
        "1. 全新界面，窗口可以拖动和最小化。\n"
        "2. 图层列表：点一下就能选中画板上的图片。\n"
        "3. 支持镜像、置顶、置底和键盘微调。\n"
        "4. 保存时可以指定图片的宽和高。\n"
        "\n"
        "======2016.3.8---MugsmithV2.0=======\n"
        "1. 新增脸型分类和身体分类。\n"
        "2. 新增文字颜色和字体设置。\n"
        "3. 保存后自动复制到剪贴板，直接粘贴就能斗图。\n"
        "\n"
        "======2015.12.24---MugsmithV1.0=======\n"
        "1. 第一个版本：选身体、放脸、写字、保存。\n");
}

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("LogWindow");
    setWindowTitle(QString::fromUtf8("日志"));
    setAttribute(Qt::WA_DeleteOnClose);
    onlineskin::skinWindow(this, 860, 553);

    title_ = place(new SkinLabel(this, QString::fromUtf8("更新日志")), "标签EX2", 50, 25, 80, 32);
    title_->setFont(skin::yaheiFont(14, true));
    history_ = place(new SkinTextBox(this), "编辑框EX1日志", 24, 72, 816, 464);
    history_->setReadOnly(true);
    history_->setPlainText(releaseHistoryText());
    minimise_ = onlineskin::minimiseButton(this, "按钮EX3", 760, 27);
    close_ = onlineskin::closeButton(this, "按钮EX2", 808, 27);
}
