/*
 * Clicks through the settings window and the windows it opens, and checks what is then visible.
 * The donate button reveals three service buttons that swap the picture in one shared box, and the
 * use counts appear depending on the ini file and the connection. The donor list is a child of the
 * settings window, while the release log has no parent and has to be looked up among the open
 * windows. While the log is open it takes over the stay-on-top flag, which returns to the settings
 * window when it closes.
 */
#include "OnlineFixture.h"

#include "online/DonorListWindow.h"
#include "online/LogWindow.h"
#include "online/OnlineSkin.h"
#include "online/PaymentCodes.h"
#include "online/SettingsWindow.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace onlinetest;

TEST(SettingsWindow, StartStateAndDonateButton) {
    Fixture f;
    SettingsWindow* s = openSettingsWindow(f.context);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), QSize(560, 368));
    EXPECT_EQ(s->windowTitle(), u("设置"));
    EXPECT_EQ(s->parentWidget(), nullptr);
    EXPECT_TRUE(s->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    for (SkinButton* b : {s->wechatButton(), s->qqButton(), s->alipayButton()}) EXPECT_FALSE(b->isVisible());
    for (SkinLabel* l : {s->totalCount(), s->todayCount(), s->totalCaption(), s->todayCaption()}) {
        EXPECT_FALSE(l->isVisible());
    }
    EXPECT_EQ(s->codePicture()->picture(), onlineskin::resourcePicture("statement.png"));
    // Two pictures that failed to load would compare equal, so the size proves that the resource
    // was really there.
    EXPECT_EQ(s->codePicture()->picture().size(), QSize(400, 400));

    // The donate button itself already shows the WeChat code; no service button has to be pressed
    // first.
    s->donateButton()->click();
    const QImage wechat = paymentCodePicture(PaymentService::WeChat);
    EXPECT_EQ(wechat.size(), QSize(1070, 1070));
    EXPECT_EQ(s->codePicture()->picture(), wechat);
    for (SkinButton* b : {s->wechatButton(), s->qqButton(), s->alipayButton()}) EXPECT_TRUE(b->isVisible());

    s->qqButton()->click();
    EXPECT_EQ(s->codePicture()->picture(), paymentCodePicture(PaymentService::QQ));
    s->alipayButton()->click();
    EXPECT_EQ(s->codePicture()->picture(), paymentCodePicture(PaymentService::Alipay));
    s->wechatButton()->click();
    EXPECT_EQ(s->codePicture()->picture(), wechat);
    // If two services shared one picture, the checks after the clicks could pass without the box
    // having changed.
    EXPECT_NE(wechat, paymentCodePicture(PaymentService::QQ));
    EXPECT_EQ(f.endCalls, 0);
}

TEST(SettingsWindow, PaymentCodeIntegrity) {
    EXPECT_TRUE(paymentCodesIntact());
    // The pictures are damaged in a copy, so the program's own resources stay as they are for
    // other tests.
    testutil::SandboxDir copy;
    for (const char* name : {"pay_wechat.png", "pay_qq.png", "pay_alipay.png"}) {
        QFile in(onlineskin::resourcePath(name));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        copy.write(name, in.readAll());
    }
    // The untouched copy has to pass first; otherwise the failures below could come from the
    // copying.
    EXPECT_TRUE(paymentCodesIntact(QString::fromStdString(copy.path().string())));
    // One changed byte in the middle of one picture.
    QByteArray qq = testutil::readFile(copy / "pay_qq.png");
    // Flipping the lowest bit changes the byte whatever its value and keeps the file's length, so
    // a comparison of sizes would not notice it.
    qq[qq.size() / 2] = static_cast<char>(qq[qq.size() / 2] ^ 1);
    copy.write("pay_qq.png", qq);
    EXPECT_FALSE(paymentCodesIntact(QString::fromStdString(copy.path().string())));
    std::filesystem::remove(copy / "pay_alipay.png");
    // Now one picture is missing and another is a valid picture under the wrong name: the folder
    // must not count as intact.
    copy.write("pay_qq.png", testutil::readFile(copy / "pay_wechat.png"));
    EXPECT_FALSE(paymentCodesIntact(QString::fromStdString(copy.path().string())));
}

// The use counts show at opening only with [view] view = y and a dial-up
// connection.
TEST(SettingsWindow, UseCountsAtOpening) {
    const struct {
        const char* name;
        const char* viewKey;
        bool dialUp;
        bool shown;
    } cases[] = {
        {"ViewAndDialUp", "y", true, true},
        {"ViewWithoutDialUp", "y", false, false},
        {"DialUpWithoutView", "n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.dialUp = c.dialUp;
        f.setIni("view", "view", c.viewKey);
        // Counts one use on the site beforehand, so a fetched caption reads "1次" and differs from
        // the label's initial "0".
        f.siteGet("/count1/count.asp?id=7&sx=1&ys=43");
        SettingsWindow* s = openSettingsWindow(f.context);
        for (SkinLabel* l : {s->totalCount(), s->todayCount(), s->totalCaption(), s->todayCaption()}) {
            EXPECT_EQ(l->isVisible(), c.shown);
        }
        // In the hidden cases the text is still the initial "0", so no count was put into the
        // label.
        EXPECT_EQ(s->todayCount()->text(), c.shown ? u("1次") : u("0"));
    }
}

TEST(SettingsWindow, DonorListWindowFetchesTheList) {
    Fixture f;
    SettingsWindow* s = openSettingsWindow(f.context);
    s->donorHistoryButton()->click();
    // The window is found by its object name among the children of the settings window, although
    // it is a window of its own.
    auto* d = s->findChild<DonorListWindow*>("DonorListWindow");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->isWindow());
    EXPECT_EQ(d->size(), QSize(587, 346));
    EXPECT_EQ(d->windowTitle(), u("捐赠榜"));
    EXPECT_TRUE(d->donorBox()->isReadOnly());
    // Shown as plain text: the markup stays as written.
    EXPECT_TRUE(testutil::waitUntil([&] { return d->donorBox()->toPlainText() == u("张三 10元\n<b>李四</b> 5元\n"); }));
}

TEST(SettingsWindow, ReleaseLogTakesTheTopWhileOpen) {
    Fixture f;
    SettingsWindow* s = openSettingsWindow(f.context);
    s->releaseLogButton()->click();
    // The log has no parent, so findChild on the settings window could not find it.
    const auto logs = openWindows<LogWindow>("LogWindow");
    ASSERT_EQ(logs.size(), 1u);
    LogWindow* log = logs.front();
    EXPECT_EQ(log->size(), QSize(860, 553));
    EXPECT_EQ(log->parentWidget(), nullptr);
    EXPECT_TRUE(log->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Two windows that both stay on top would compete for the front, so the settings window gives
    // up the flag while the log is open.
    EXPECT_FALSE(s->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(log->historyBox()->isReadOnly());
    EXPECT_TRUE(log->historyBox()->toPlainText().startsWith(u("======2016.10.1---MugsmithV4.0=======\n1. ")));
    // Qt hides a widget when its window flags change, so the settings window has to be shown again
    // after losing the flag, and once more after getting it back.
    EXPECT_TRUE(s->isVisible());

    log->close();
    ASSERT_TRUE(testutil::waitUntil([&] { return s->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));
    EXPECT_TRUE(s->isVisible());
}
