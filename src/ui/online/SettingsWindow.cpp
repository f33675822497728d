/*
 * Builds the settings window and runs its actions: payment pictures, donor and release windows,
 * use counts and the manual update check. The constructor only lays out and connects the controls;
 * openSettingsWindow then calls runCreation, which may wait, before showing the window. Several
 * actions dispatch events while they wait, and closing deletes the window, so they hold a QPointer
 * to it and test that before touching members again. Press counts and the check mode live in the
 * shared context, not in the window.
 */
#include "online/SettingsWindow.h"

#include "online/OnlineState.h"
#include "online/Connectivity.h"
#include "online/DonorListWindow.h"
#include "online/LogWindow.h"
#include "online/OnlineSkin.h"
#include "online/Presence.h"
#include "online/PumpedWait.h"
#include "online/UpdateCheck.h"
#include "platform/Ini.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

using skin::place;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

SkinButton* textButton(QWidget* window, const char* designName, const char* caption, int left, int top) {
    return place(new SkinButton(window, u(caption)), designName, left, top, 80, 30);
}

}  // namespace

SettingsWindow::SettingsWindow(const OnlineContextPtr& context) : QWidget(nullptr, Qt::Window), context_(context) {
    setObjectName("SettingsWindow");
    setWindowTitle(u("设置"));
    // Closing destroys the object, so a pointer kept across an event-dispatching wait may dangle
    // unless it is a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    onlineskin::skinWindow(this, 560, 368);

    title_ = place(new SkinLabel(this, u("设置")), "标签EX2", 8, 14, 80, 32);
    title_->setFont(skin::yaheiFont(14, true));
    minimise_ = onlineskin::minimiseButton(this, "按钮EX3", 476, 17);
    close_ = onlineskin::closeButton(this, "按钮EX1", 516, 17);
    picture_ = place(new PictureBox(this), "图片框EX1", 145, 49, 280, 271);
    picture_->setPicture(onlineskin::resourcePicture("statement.png"));
    alipay_ = textButton(this, "按钮EX_支付宝", "支付宝赞助", 464, 99);
    qq_ = textButton(this, "按钮EX_qq", "QQ赞助", 464, 136);
    wechat_ = textButton(this, "按钮EX_wx", "微信赞助", 464, 173);
    // The three service buttons stay hidden until the donate button has shown its first picture.
    for (SkinButton* b : {alipay_, qq_, wechat_}) b->hide();
    history_ = textButton(this, "按钮EX4_捐赠历史", "捐赠历史", 463, 210);
    donate_ = textButton(this, "按钮EX4_赞助作者", "捐赠作者", 463, 247);
    releaseLog_ = textButton(this, "按钮EX3更新日志", "更新日志", 463, 284);
    manualCheck_ = textButton(this, "按钮EX2", "手动检查更新", 463, 322);
    updateSwitch_ = place(new SkinCheckBox(this, u("提示更新")), "选择框EX1更新", 384, 321, 72, 32);
    todayCaption_ = place(new SkinLabel(this, u("今日使用次数：")), "标签EX8", 13, 320, 91, 32);
    today_ = place(new SkinLabel(this, u("0")), "标签EX今日使用次数", 97, 329, 47, 14);
    totalCaption_ = place(new SkinLabel(this, u("累计使用次数：")), "标签EX7", 142, 321, 91, 32);
    total_ = place(new SkinLabel(this, u("0")), "标签EX使用次数总", 226, 327, 54, 18);

    // Donate starts with the WeChat picture and reveals the service buttons; those then only
    // switch the picture.
    connect(donate_, &QPushButton::clicked, this, [this] { showCode(PaymentService::WeChat, true); });
    connect(wechat_, &QPushButton::clicked, this, [this] { showCode(PaymentService::WeChat, false); });
    connect(qq_, &QPushButton::clicked, this, [this] { showCode(PaymentService::QQ, false); });
    connect(alipay_, &QPushButton::clicked, this, [this] { showCode(PaymentService::Alipay, false); });
    connect(history_, &QPushButton::clicked, this, [this] {
        auto* w = new DonorListWindow(context_, this);
        w->show();
    });
    connect(releaseLog_, &QPushButton::clicked, this, [this] { onReleaseLog(); });
    connect(manualCheck_, &QPushButton::clicked, this, [this] { onManualCheck(); });
    // Only the user's toggles write the key; the creation's setting does not.
    connect(updateSwitch_, &QCheckBox::clicked, this, [this](bool ticked) {
        ini::writeKey(context_->state.configIni(), "up", "up", ticked ? "y" : "o");
    });
}

void SettingsWindow::runCreation() {
    for (SkinLabel* l : {total_, today_, totalCaption_, todayCaption_}) l->hide();
    const auto ini = context_->state.configIni();
    // Any value but "y" leaves the box unticked, including the "o" written when the user unticks
    // it.
    updateSwitch_->setChecked(ini::readKey(ini, "up", "up") == "y");
    // The dial-up test is only made when the counts are wanted.
    if (ini::readKey(ini, "view", "view") == "y" && context_->hasDialUpConnection()) showUsageCounts();
}

void SettingsWindow::showUsageCounts() {
    QPointer<SettingsWindow> self = this;
    ShowUsageCounts(context_, total_, today_);
    if (!self) return;  // closed during the wait
    for (SkinLabel* l : {total_, today_, totalCaption_, todayCaption_}) l->show();
}

void SettingsWindow::showCode(PaymentService service, bool revealButtons) {
    // Altered payment codes must never be shown: the program ends instead.
    if (!paymentCodesIntact()) {
        if (context_->endProgram) context_->endProgram();
        return;
    }
    picture_->setPicture(paymentCodePicture(service));
    if (revealButtons) {
        for (SkinButton* b : {wechat_, qq_, alipay_}) b->show();
    }
}

void SettingsWindow::setOnTop(bool on) {
    // Qt hides a visible window when its flags change, so the call to show must come after this
    // one.
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    show();  // changing the flags hides a window
}

void SettingsWindow::onReleaseLog() {
    auto* log = new LogWindow();
    // This window gives up its on-top place so that the log can stay above it, and takes it back
    // when the log is destroyed.
    setOnTop(false);
    log->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPointer<SettingsWindow> self = this;
    connect(log, &QObject::destroyed, this, [self] {
        if (self) self->setOnTop(true);
    });
    log->show();
}

void SettingsWindow::onManualCheck() {
    QPointer<SettingsWindow> self = this;
    OnlineContextPtr context = context_;  // the window may go during the waits
    // Events are dispatched during the waits below, so the button is disabled to keep a second
    // press from starting this routine again.
    manualCheck_->setEnabled(false);
    const std::string page = context->endpoints.ConnectivityPageUrl;
    // The cheap order matters: without a connection no worker is started. A page that does not
    // answer gives "" and a wait cut short gives nullopt; neither equals "y", so both count as not
    // connected.
    const bool connected = context->hasInternetConnection() &&
                           runWhilePumping([page] { return std::string(pageAnswers(page) ? "y" : ""); }) ==
                               std::optional<std::string>("y");
    if (!self) return;
    if (!connected) {
        if (context->notify) context->notify(500, u("确认"), QString(), u("请联网再试一试哦"));
        // The window is tested again because it may have been closed while the notice was up.
        if (self) manualCheck_->setEnabled(true);
        return;
    }
    OnlineState& state = context->state;
    state.UpdateCheckMode = UpdateCheckKind::Manual;
    // Only presses that passed the connection test are counted, and the count outlasts this
    // window. Press 1 checks for an update, presses 2 to 4 do nothing further, and press 5 turns
    // the use counts on and resets the count to 0, so press 6 checks for an update again.
    state.ManualCheckPresses += 1;
    if (state.ManualCheckPresses == 1) {
        CheckForUpdate(context);
    } else if (state.ManualCheckPresses == 5) {
        // runCreation reads this key, so later settings windows show the counts without the five
        // presses, provided dial-up is connected.
        ini::writeKey(state.configIni(), "view", "view", "y");
        state.ManualCheckPresses = 0;
        showUsageCounts();
    }
    if (self) manualCheck_->setEnabled(true);
}

SettingsWindow* openSettingsWindow(const OnlineContextPtr& context) {
    auto* w = new SettingsWindow(context);
    // runCreation may dispatch events while it waits for the counts, and the window can be
    // destroyed in that time; the caller then gets null.
    QPointer<SettingsWindow> alive = w;
    w->runCreation();
    if (!alive) return nullptr;
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->show();
    return w;
}
