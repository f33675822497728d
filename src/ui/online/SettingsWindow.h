#pragma once

#include "online/OnlineContext.h"
#include "online/PaymentCodes.h"

#include <QPointer>
#include <QWidget>

class PictureBox;
class SkinButton;
class SkinCheckBox;
class SkinLabel;
class LogWindow;

// SettingsWindow "设置": donation codes, donor history, use counts, the
// automatic update switch, the manual update check and the release history.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(const OnlineContextPtr& context);

    // The creation steps: use-count labels hidden, the switch from [up] up,
    // and the use counts when [view] view is "y" and dial-up is connected.
    // Separate from the constructor because it may wait.
    void runCreation();

    PictureBox* codePicture() const { return picture_; }          // 图片框EX1
    SkinButton* alipayButton() const { return alipay_; }           // 按钮EX_支付宝
    SkinButton* qqButton() const { return qq_; }                   // 按钮EX_qq
    SkinButton* wechatButton() const { return wechat_; }           // 按钮EX_wx
    SkinButton* donorHistoryButton() const { return history_; }    // 按钮EX4_捐赠历史
    SkinButton* donateButton() const { return donate_; }           // 按钮EX4_赞助作者
    SkinButton* releaseLogButton() const { return releaseLog_; }   // 按钮EX3更新日志
    SkinButton* manualCheckButton() const { return manualCheck_; } // 按钮EX2
    SkinCheckBox* updateSwitch() const { return updateSwitch_; }   // 选择框EX1更新
    SkinLabel* todayCount() const { return today_; }               // 标签EX今日使用次数
    SkinLabel* totalCount() const { return total_; }               // 标签EX使用次数总
    SkinLabel* todayCaption() const { return todayCaption_; }      // 标签EX8
    SkinLabel* totalCaption() const { return totalCaption_; }      // 标签EX7

private:
    OnlineContextPtr context_;
    SkinLabel* title_;
    SkinButton* minimise_;
    SkinButton* close_;
    PictureBox* picture_;
    SkinButton* alipay_;
    SkinButton* qq_;
    SkinButton* wechat_;
    SkinButton* history_;
    SkinButton* donate_;
    SkinButton* releaseLog_;
    SkinButton* manualCheck_;
    SkinCheckBox* updateSwitch_;
    SkinLabel* todayCaption_;
    SkinLabel* today_;
    SkinLabel* totalCaption_;
    SkinLabel* total_;

    void showCode(PaymentService service, bool revealButtons);
    void showUsageCounts();
    void onManualCheck();
    void onReleaseLog();
    void setOnTop(bool on);
};

// MainWindow's settings button: a new SettingsWindow, without owner, always
// on top.
SettingsWindow* openSettingsWindow(const OnlineContextPtr& context);
