/*
 * Follows the update check from its triggers, the timer tick and the manual button, to what the
 * user sees. CheckForUpdate reads the download page and, if the release name is missing there,
 * opens an UpdateWindow with the change log from the site. UpdateCheckMode in the state tells a
 * manual run from an automatic one and is Automatic again once a check is done. Message boxes are
 * open while the tested call is still running, so the tests read them from callbacks that they
 * schedule beforehand.
 */
#include "LoopbackServer.h"
#include "OnlineFixture.h"

#include "app/MessageWindow.h"
#include "online/SettingsWindow.h"
#include "online/UpdateCheck.h"
#include "online/UpdateWindow.h"
#include "platform/DesktopLinks.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace onlinetest;

namespace {

// The page was read but names 3.9 and not the expected Mugsmith4.0, which the check takes as a
// sign of a new release.
const char* kNoRelease = "<html><meta charset=\"utf-8\">下载 Mugsmith3.9 最新版</html>";
// Shown in the change log box when no change log could be had in time.
const char* kNoChangeLogText = "网络出了点小差~没读取到更新内容<(*￣▽￣*)/";

// The text of every message box that is open `delayMs` from now.
std::shared_ptr<QStringList> messagesAt(int delayMs) {
    // The list is shared because the callback fills it after this function has returned. Callers
    // read it once the tested call is over.
    auto seen = std::make_shared<QStringList>();
    during(delayMs, [seen] {
        for (auto* box : openWindows<MessageWindow>("MessageWindow")) *seen << box->messageLabel()->text();
    });
    return seen;
}

bool onTop(QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

}  // namespace

TEST(UpdateCheck, AutomaticCheck) {
    // The release name must match exactly: "mugsmith4.0" with a small m counts as missing, so the
    // window opens. The switch value "o" means off and suppresses the window even for a new
    // release.
    const struct {
        const char* name;
        const char* page;
        const char* changeLog;  // nullptr: missing on the site
        const char* upKey;
        const char* shown;      // nullptr: no UpdateWindow
    } cases[] = {
        {"pageNamesRelease", "<p>Mugsmith4.0</p>", "log", "y", nullptr},
        {"OtherLetterCaseIsNoMatch", "<p>mugsmith4.0</p>", "4.1：更快", "y", "4.1：更快"},
        {"NewRelease", kNoRelease, "4.1：更快\n<b>新图库</b>", "y", "4.1：更快\n<b>新图库</b>"},
        {"NewReleaseNoChangeLog", kNoRelease, nullptr, "y", kNoChangeLogText},
        {"SwitchOff", kNoRelease, "log", "o", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.page, c.changeLog);
        f.setIni("up", "up", c.upKey);
        CheckForUpdate(f.context);
        // No wait is needed here, because CheckForUpdate itself waits for the change log before it
        // returns.
        const auto windows = openWindows<UpdateWindow>("UpdateWindow");
        if (!c.shown) {
            EXPECT_TRUE(windows.empty());
            continue;
        }
        ASSERT_EQ(windows.size(), 1u);
        UpdateWindow* w = windows.front();
        // The markup in the change log must appear as written, which shows that the box takes it
        // as plain text.
        EXPECT_EQ(w->changeLogBox()->toPlainText(), u(c.shown));
        EXPECT_TRUE(w->changeLogBox()->isReadOnly());
        // An automatic check puts its window on top even without a change log; a manual check
        // without one does not.
        EXPECT_TRUE(onTop(w));
        EXPECT_EQ(w->parentWidget(), nullptr);
        EXPECT_EQ(w->size(), QSize(731, 469));
        // The new picture follows when it arrives.
        EXPECT_TRUE(testutil::waitUntil([&] { return w->newPicture()->picture().size() == QSize(64, 40); }));
    }
}

TEST(UpdateCheck, ManualCheck) {
    {
        SCOPED_TRACE("pageNamesRelease");
        Fixture f;
        f.state.UpdateCheckMode = UpdateCheckKind::Manual;
        // This has to be scheduled before the check, which does not return while its message is
        // open. One second leaves time for the page to be fetched first.
        auto seen = messagesAt(1000);
        CheckForUpdate(f.context);
        EXPECT_EQ(*seen, QStringList{u("亲~~目前木有更新哦！！<(*￣▽￣*)/")});
        EXPECT_TRUE(openWindows("MessageWindow").empty());
        // Without this reset the next automatic check would behave like a manual one and show
        // messages.
        EXPECT_EQ(f.state.UpdateCheckMode, UpdateCheckKind::Automatic);
    }
    {
        SCOPED_TRACE("UpdateWindowAlreadyOpen");
        Fixture f(kNoRelease);
        // A minimized window stands ready, and the check has to restore that very one. Comparing
        // the pointers below shows that no second window was opened in its place.
        auto* open = new UpdateWindow(f.context);
        open->showMinimized();
        f.state.UpdateCheckMode = UpdateCheckKind::Manual;
        auto seen = messagesAt(100);
        CheckForUpdate(f.context);
        EXPECT_TRUE(seen->isEmpty());
        EXPECT_EQ(openWindows<UpdateWindow>("UpdateWindow"), std::vector<UpdateWindow*>{open});
        EXPECT_FALSE(open->isMinimized());
        EXPECT_EQ(f.state.UpdateCheckMode, UpdateCheckKind::Automatic);
    }
    {
        SCOPED_TRACE("NewReleaseWithoutChangeLogIsNotOnTop");
        Fixture f(kNoRelease, nullptr);
        // Same site as in the automatic case without a change log; the mode alone makes the
        // difference in the stay-on-top flag.
        f.state.UpdateCheckMode = UpdateCheckKind::Manual;
        CheckForUpdate(f.context);
        const auto windows = openWindows<UpdateWindow>("UpdateWindow");
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows.front()->changeLogBox()->toPlainText(), u(kNoChangeLogText));
        EXPECT_FALSE(onTop(windows.front()));
    }
}

// Only a download page that was read and lacks the release name announces an
// update. One that could not be read is no news: the automatic check shows
// nothing, a manual one says that the check failed.
TEST(UpdateCheck, PageThatCouldNotBeReadIsNoNews) {
    const struct {
        const char* name;
        const char* statusLine;  // nullptr: the connection is refused
        const char* body;
        bool announced;
    } cases[] = {
        {"ConnectionRefused", nullptr, "", false},
        {"ServerError", "HTTP/1.1 500 Internal Server Error", kNoRelease, false},
        {"EmptyBody", "HTTP/1.1 200 OK", "", false},
        {"PageWithoutRelease", "HTTP/1.1 200 OK", kNoRelease, true},
    };
    for (const auto& c : cases) {
        for (const UpdateCheckKind mode : {UpdateCheckKind::Automatic, UpdateCheckKind::Manual}) {
            SCOPED_TRACE(std::string(c.name) + (mode == UpdateCheckKind::Automatic ? " automatic" : " manual"));
            Fixture f(kNoRelease);
            // With the switch on, an automatic run that shows nothing does so because of the page
            // and not because it was turned off.
            f.setIni("up", "up", "y");
            // The server error carries the same body as the case that is announced, so the status
            // line alone has to stop the announcement.
            const std::string reply =
                c.statusLine ? LoopbackServer::response(c.statusLine, "Content-Type: text/html\r\n", c.body) : "";
            LoopbackServer site([reply](const LoopbackServer::Request&) { return LoopbackServer::Reply{reply}; });
            RefusingPort refusing;
            f.context->endpoints.DownloadPageUrl = c.statusLine ? site.url("/download.html")
                                                                : "http://127.0.0.1:" + std::to_string(refusing.port()) +
                                                                      "/download.html";
            f.state.UpdateCheckMode = mode;
            auto seen = messagesAt(1000);
            CheckForUpdate(f.context);
            EXPECT_EQ(openWindows("UpdateWindow").size(), c.announced ? 1u : 0u);
            // Just a manual check that failed speaks up. In the announced case the window itself
            // is the answer, and no message goes with it.
            const bool failureSaid = mode == UpdateCheckKind::Manual && !c.announced;
            EXPECT_EQ(*seen, failureSaid ? QStringList{u(kCheckFailedText)} : QStringList{});
            EXPECT_EQ(f.state.UpdateCheckMode, UpdateCheckKind::Automatic);
            if (c.statusLine) {
                // One request shows that the page was really asked for and that a bad answer is
                // not tried again.
                EXPECT_EQ(site.requests().size(), 1u);
            }
        }
    }
}

// A change log that comes after the wait stays and shows at the next check.
TEST(UpdateCheck, LateChangeLogShowsNextTime) {
    Fixture f(kNoRelease);
    // The change log is slower than the check is willing to wait. The download page has its own
    // address and still answers at once, so the release is announced in time.
    StubServer slowSite(textcodec::utf8ToGbk("迟到的日志"), std::chrono::milliseconds(800));
    f.context->endpoints.SiteBase = slowSite.base();
    f.setIni("up", "up", "y");
    CheckForUpdate(f.context);
    auto windows = openWindows<UpdateWindow>("UpdateWindow");
    ASSERT_EQ(windows.size(), 1u);
    // At this point the log is still under way, so the window has to make do with the fallback
    // text.
    EXPECT_EQ(windows.front()->changeLogBox()->toPlainText(), u(kNoChangeLogText));
    // The request was not given up with the wait: its answer still reaches the state later.
    ASSERT_TRUE(testutil::waitUntil([&] { return f.state.ChangeLogText == "迟到的日志"; }));
    UpdateWindow* second = new UpdateWindow(f.context);
    // The second window is filled from the text kept in the state, and the result true says that
    // there was a change log to show.
    EXPECT_TRUE(FillChangeLog(*f.context, second));
    EXPECT_EQ(second->changeLogBox()->toPlainText(), u("迟到的日志"));
}

TEST(UpdateCheck, TimerTick) {
    // The use is counted as soon as there is a connection, whatever the update switch says; the
    // switch decides just about the window.
    const struct {
        const char* name;
        bool internet;
        const char* upKey;
        long long usesCounted;
        bool windowShown;
    } cases[] = {
        {"NoConnection", false, "y", 0, false},
        {"SwitchOffStillCountsTheUse", true, "o", 1, false},
        {"SwitchOn", true, "y", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(kNoRelease);
        f.internet = c.internet;
        f.setIni("up", "up", c.upKey);
        QTimer timer;
        timer.start(5000);
        // The tick is called directly instead of waiting five seconds. It must stop the timer, so
        // that one program start does not count a use and check for updates again and again.
        updateTimerTick(f.context, &timer);
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(openWindows("UpdateWindow").size(), c.windowShown ? 1u : 0u);
        if (c.usesCounted) {
            EXPECT_TRUE(testutil::waitUntil([&] {
                return sitetest::counterPage(*f.http, "7") == sitetest::counterText(c.usesCounted, c.usesCounted);
            }));
        } else {
            // This wait runs out on purpose: it gives a count that was sent by mistake the time to
            // arrive before the counter is read.
            testutil::waitUntil([] { return false; }, std::chrono::milliseconds(300));
            EXPECT_EQ(sitetest::counterPage(*f.http, "7"), sitetest::counterText(0, 0));
        }
    }
}

// Presses 1 to 6 of the manual check while connected: the first and the
// sixth check, the fifth reveals the use counts and stores [view] view = y.
TEST(UpdateCheck, ManualPressCycle) {
    Fixture f(kNoRelease);
    // With UpdateWindow open a check only shows it again: no waits.
    auto* update = new UpdateWindow(f.context);
    update->show();
    SettingsWindow* s = openSettingsWindow(f.context);
    ASSERT_TRUE(s);
    const std::vector<SkinLabel*> counts{s->totalCount(), s->todayCount(), s->totalCaption(), s->todayCaption()};
    auto countsVisible = [&] {
        return std::all_of(counts.begin(), counts.end(), [](SkinLabel* l) { return l->isVisible(); });
    };
    for (int press = 1; press <= 6; ++press) {
        SCOPED_TRACE(press);
        s->manualCheckButton()->click();
        EXPECT_TRUE(s->manualCheckButton()->isEnabled());
        // Presses 2 to 4 just count up. The fifth reveals the use counts and starts the cycle
        // anew, so the sixth checks again like the first.
        const bool checked = press == 1 || press == 6;
        // A press sets the mode to Manual and a check puts it back to Automatic. Presses 2 to 5
        // run no check, so Manual is still there after them.
        EXPECT_EQ(f.state.UpdateCheckMode, checked ? UpdateCheckKind::Automatic : UpdateCheckKind::Manual);
        // The counter reads 1, 2, 3, 4, 0 and then 1 after the sixth press.
        EXPECT_EQ(f.state.ManualCheckPresses, press == 5 ? 0 : press % 5);
        EXPECT_EQ(f.ini("view", "view"), press >= 5 ? "y" : "");
        // Once revealed, the counts stay visible at the sixth press too.
        EXPECT_EQ(countsVisible(), press >= 5);
    }
    // Pressing the button is not a use of the program, so the site's total is still 0.
    EXPECT_EQ(s->totalCount()->text(), u("0次"));
    // The sixth press checks again, and still the one window from the beginning is all there is.
    EXPECT_EQ(openWindows("UpdateWindow").size(), 1u);
}

TEST(UpdateCheck, ManualPressWithoutConnection) {
    const struct {
        const char* name;
        bool internet;
        bool siteUp;
    } cases[] = {
        {"SystemReportsNoConnection", false, true},
        {"PageCannotBeOpened", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the second case the system reports a connection but the site does not answer; the
        // user must get the same advice as without a connection.
        Fixture f(kNoRelease, "log", c.siteUp);
        f.internet = c.internet;
        SettingsWindow* s = openSettingsWindow(f.context);
        auto seen = messagesAt(200);
        // Starts as true, so the test also fails if the callback below never gets to run.
        auto enabledMeanwhile = std::make_shared<bool>(true);
        // Looks at the button at 100 ms, while the click is still being handled, and so before the
        // message is read at 200 ms. Being disabled then keeps a second press from starting
        // another check.
        during(100, [s, enabledMeanwhile] { *enabledMeanwhile = s->manualCheckButton()->isEnabled(); });
        s->manualCheckButton()->click();
        EXPECT_EQ(*seen, QStringList{u("请联网再试一试哦")});
        EXPECT_FALSE(*enabledMeanwhile);
        EXPECT_TRUE(s->manualCheckButton()->isEnabled());
        // A press without a connection does not count, so the next one that gets through is still
        // the first of the cycle and runs a check.
        EXPECT_EQ(f.state.ManualCheckPresses, 0);
        EXPECT_EQ(f.state.UpdateCheckMode, UpdateCheckKind::Automatic);
    }
}

TEST(UpdateCheck, SwitchWritesYesAndO) {
    Fixture f;
    f.setIni("up", "up", "y");
    SettingsWindow* s = openSettingsWindow(f.context);
    EXPECT_TRUE(s->updateSwitch()->isChecked());
    s->updateSwitch()->click();
    // Off is stored as "o", not as "n" like in the [view] section.
    EXPECT_EQ(f.ini("up", "up"), "o");
    s->updateSwitch()->click();
    EXPECT_EQ(f.ini("up", "up"), "y");
    s->close();

    // The key changes while the window is closed, so the switch has to take its position from the
    // ini file at the next opening.
    f.setIni("up", "up", "o");
    EXPECT_FALSE(openSettingsWindow(f.context)->updateSwitch()->isChecked());
}

TEST(UpdateCheck, BigButtonsOpenTheSiteAndClose) {
    Fixture f;
    for (int k = 0; k < 2; ++k) {
        auto* w = new UpdateWindow(f.context);
        w->show();
        // The window is created with new and not deleted here. A QPointer becomes null when its
        // object is destroyed, which shows that the click closed the window and also freed it.
        QPointer<UpdateWindow> alive = w;
        (k == 0 ? w->updateButton() : w->updateButton2())->click();
        EXPECT_TRUE(testutil::waitUntil([&] { return alive.isNull(); }));
    }
    // Two entries, one from each button, and both lead to the same address.
    EXPECT_EQ(f.opened, (std::vector<std::string>{f.context->endpoints.SiteBase, f.context->endpoints.SiteBase}));
}

// The offscreen platform, like a desktop without a browser, has nothing to
// hand the site's address to: the user is told.
TEST(UpdateCheck, SiteLinkWithNoBrowserSaysSo) {
    OnlineState state;
    // Built without the Fixture, which records opened addresses, so that openUrl is the one the
    // context comes with.
    OnlineContext context(state, Endpoints::defaults(), [] {});
    QStringList said;
    // Collects the message text in place of showing it, so the test needs no message box.
    context.notify = [&said](int, const QString&, const QString&, const QString& message) { said << message; };
    context.openUrl(context.endpoints.SiteBase);
    EXPECT_EQ(said, QStringList{QString::fromUtf8(kNoBrowserMessage)});
}
