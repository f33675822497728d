#include "online/UpdateCheck.h"

#include "online/OnlineState.h"
#include "online/Presence.h"
#include "online/PumpedWait.h"
#include "online/SimpleHttpGet.h"
#include "online/SiteText.h"
#include "online/TextRoutines.h"
#include "online/UpdateWindow.h"
#include "platform/Ini.h"
#include "platform/Pumping.h"
#include "platform/Workers.h"
#include "platform/skin/SkinInputs.h"

#include <QTimer>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

bool updateSwitchOn(const OnlineContext& c) { return ini::readKey(c.state.configIni(), "up", "up") == "y"; }

void setOnTop(QWidget* w) {
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->show();  // changing the flags hides a window
}

UpdateWindow* openUpdateWindow(const OnlineContextPtr& context) {
    auto* w = new UpdateWindow(context);
    w->show();
    return w;
}

}  // namespace

bool pageNamesRelease(const std::string& pageText) { return pageText.find(kReleaseName) != std::string::npos; }

void startChangeLogWorker(const OnlineContextPtr& context) {
    const std::string url = context->endpoints.SiteBase + "/gxrz.txt";
    std::weak_ptr<OnlineContext> weak = context;
    startWorker([url, weak] {
        std::string text = fetchSiteText(url);
        postToContext(weak, [text = std::move(text)](OnlineContext& c) { c.state.ChangeLogText = text; });
    });
}

bool FillChangeLog(const OnlineContext& context, UpdateWindow* window) {
    const std::string& log = context.state.ChangeLogText;
    const bool have = !log.empty();
    window->changeLogBox()->setPlainText(have ? QString::fromStdString(log)
                                              : u("网络出了点小差~没读取到更新内容<(*￣▽￣*)/"));
    return have;
}

void updateTimerTick(OnlineContextPtr context, QTimer* timer) {
    timer->stop();
    if (!context->hasInternetConnection()) return;
    CountUse(context);
    if (updateSwitchOn(*context)) CheckForUpdate(context);
}

void CheckForUpdate(OnlineContextPtr context) {
    const std::string url = context->endpoints.DownloadPageUrl;
    const auto page = runWhilePumping([url] {
        const auto body = simpleHttpGet(url);
        return body ? textFromUtf8Bytes(*body) : std::string();
    });
    // The program is ending: nothing more to show.
    if (!page) return;
    // A page that was not read (no answer, an error status, an empty body)
    // says nothing about releases: the check could not be made.
    const bool checked = !page->empty();
    const bool named = pageNamesRelease(*page);
    OnlineState& state = context->state;

    if (state.UpdateCheckMode == UpdateCheckKind::Automatic) {
        if (!updateSwitchOn(*context)) return;
        if (!checked) return;
        if (named) return;
        startChangeLogWorker(context);
        WaitPumping(500, WaitUnit::Milliseconds);
        UpdateWindow* w = openUpdateWindow(context);
        FillChangeLog(*context, w);
        setOnTop(w);
        return;
    }
    if (state.UpdateCheckMode == UpdateCheckKind::Manual) {
        if (UpdateWindow* open = findUpdateWindow()) {
            open->showNormal();
            open->raise();
        } else if (!checked) {
            if (context->notify) context->notify(2500, u("确认"), QString(), u(kCheckFailedText));
        } else if (!named) {
            startChangeLogWorker(context);
            WaitPumping(3000, WaitUnit::Milliseconds);
            UpdateWindow* w = openUpdateWindow(context);
            if (FillChangeLog(*context, w)) setOnTop(w);
        } else {
            if (context->notify) context->notify(2500, u("确认"), QString(), u("亲~~目前木有更新哦！！<(*￣▽￣*)/"));
        }
        state.UpdateCheckMode = UpdateCheckKind::Automatic;
    }
}
