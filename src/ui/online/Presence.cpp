/*
 * Tells the site that the program is in use and brings its counts back to the window. Requests run
 * on workers, except the offline report, which blocks its caller; replies are posted back before
 * they touch the shared state or a label. Workers hold only weak references to the context and
 * labels, so a slow reply does not keep a closed window's data alive.
 */
#include "online/Presence.h"

#include "online/OnlineState.h"
#include "online/HttpRequest.h"
#include "online/SiteText.h"
#include "online/TextRoutines.h"
#include "platform/Pumping.h"
#include "platform/Workers.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

QString onlineCaption(const std::string& count) {
    return QString::fromUtf8("共有：") + QString::fromStdString(count) + QString::fromUtf8(" 人在斗图");
}

}  // namespace

void StartPresence(const Endpoints& endpoints, OnlineState& state) {
    const std::string donors = endpoints.SiteBase + "/jzmd.txt";
    const std::string online = endpoints.SiteBase + "/zxzt/zx.php?zx=yes";
    startWorker([donors, &state] {
        std::string text = fetchSiteText(donors);
        // A failed fetch leaves DonorText empty, which it already is.
        if (text.empty()) return;
        // The state is held by reference, so it must outlive both the worker and this posted call.
        postToUi([&state, text = std::move(text)] { state.DonorText = text; });
    });
    // The request itself is the report; its reply is dropped.
    startWorker([online] { fetchSiteText(online); });
}

void RefreshOnlineCount(const OnlineContextPtr& context, QLabel* label) {
    const std::string url = context->endpoints.SiteBase + "/zxzt/zx.txt";
    std::weak_ptr<OnlineContext> weak = context;
    QPointer<QLabel> target = label;
    startWorker([url, weak, target] {
        std::string count = fetchSiteText(url);
        postToContext(weak, [target, count = std::move(count)](OnlineContext& c) {
            // With the label gone the count is not stored either, so OnlineCountText keeps its
            // former value.
            if (!target) return;
            c.state.OnlineCountText = count;
            target->setText(onlineCaption(count));
        });
    });
}

void startOnlineCount(const OnlineContextPtr& context, QLabel* label, QTimer* timer) {
    RefreshOnlineCount(context, label);
    timer->setInterval(30000);
    std::weak_ptr<OnlineContext> weak = context;
    QPointer<QLabel> target = label;
    // The timer is also the connection's context, so the connection ends with it. A tick after the
    // context or label has gone does nothing.
    QObject::connect(timer, &QTimer::timeout, timer, [weak, target] {
        if (auto c = weak.lock(); c && target) RefreshOnlineCount(c, target);
    });
    timer->start();
}

void reportOffline(const Endpoints& endpoints) {
    fetchSiteText(endpoints.SiteBase + "/zxzt/zx.php?zx=no", kOfflineReportLimits);
}

void CountUse(const OnlineContextPtr& context) {
    const std::string url = context->endpoints.CounterServiceUrl + "&sx=1&ys=43";
    startWorker([url] { HttpRequest({.url = url, .timeoutSeconds = 15}); });
}

void ShowUsageCounts(OnlineContextPtr context, QLabel* totalLabel, QLabel* todayLabel) {
    const std::string url = context->endpoints.CounterServiceUrl + "&sx=2&ys=6";
    std::weak_ptr<OnlineContext> weak = context;
    startWorker([url, weak] {
        std::string page = fetchSiteText(url);
        postToContext(weak, [page = std::move(page)](OnlineContext& c) { c.state.CounterPageText = page; });
    });
    QPointer<QLabel> total = totalLabel;
    QPointer<QLabel> today = todayLabel;
    // The reply is stored by a call posted to this thread, so it can only arrive while this wait
    // dispatches events. A reply slower than that is stored after the labels are set. The labels
    // may be destroyed meanwhile, hence the guarded pointers taken beforehand.
    WaitPumping(500, WaitUnit::Milliseconds);
    const std::string& page = context->state.CounterPageText;
    // A page holding "累计访问：120&#10" gives "120". If either marker is missing the text is empty and
    // the label shows just "次".
    const std::string totalText = TextBetween(page, "累计访问：", "&#10");
    const std::string todayText = TextBetween(page, "今天访问：", "&#10");
    if (today) today->setText(QString::fromStdString(todayText) + QString::fromUtf8("次"));
    if (total) total->setText(QString::fromStdString(totalText) + QString::fromUtf8("次"));
}
