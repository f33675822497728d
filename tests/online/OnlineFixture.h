#pragma once

// A loopback world for the online windows: the real site server on a sandbox
// data folder, a program folder with config/, the shared state and a context
// whose connection queries the test sets.

#include "app/AppState.h"
#include "app/MessageWindow.h"
#include "online/OnlineContext.h"
#include "platform/Ini.h"
#include "text/TextCodec.h"
#include "platform/Workers.h"
#include "site/SiteClient.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace onlinetest {

inline QString u(const char* s) { return QString::fromUtf8(s); }

// A server on loopback that answers every GET with fixed bytes after a
// delay: for replies the real site never gives (garbage, missing markers,
// late answers). It notes what it was asked for.
class StubServer {
public:
    explicit StubServer(std::string body, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : body_(std::move(body)), delay_(delay) {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                std::string query;
                for (const auto& [key, value] : req.params) query += (query.empty() ? "?" : "&") + key + "=" + value;
                asked_.push_back(req.path + query);
            }
            const auto until = std::chrono::steady_clock::now() + delay_;
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.set_content(body_, "text/plain");
            ++answered_;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: early clients wait in the backlog.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StubServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The path and query of each request, in the order they came.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    // How many replies were handed over.
    int answered() const { return answered_; }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
    std::atomic<int> answered_{0};
    std::string body_;
    std::chrono::milliseconds delay_;
    std::atomic<bool> stopping_{false};
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback address where nothing listens: a port bound and closed again.
inline std::string deadBase() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(sock);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

struct Fixture {
    testutil::SandboxDir sandbox;
    std::unique_ptr<site::SiteServer> server;
    std::unique_ptr<httplib::Client> http;  // to look at the site's counts
    AppState state;
    OnlineContextPtr context;
    bool internet = true;
    bool dialUp = false;
    std::vector<std::string> opened;
    int endCalls = 0;

    // `pageText` is the download page; a null change log leaves gxrz.txt out.
    explicit Fixture(const std::string& pageText = "<html>下载 Mugsmith4.0</html>",
                     const char* changeLog = "4.1 更快了\n修正保存问题")
        : Fixture(pageText, changeLog, true) {}

    Fixture(const std::string& pageText, const char* changeLog, bool startSite) {
        initUiDispatcher();
        sandbox.write("data/jzmd.txt", "张三 10元\n<b>李四</b> 5元\n");
        if (changeLog) sandbox.write("data/gxrz.txt", QByteArray(changeLog));
        sandbox.write("data/download.html", QByteArray::fromStdString(pageText));
        sandbox.write("data/newpic/new.jpg", testutil::makePng(64, 40, QColor(200, 40, 40)));
        sandbox.mkdir("run/config");
        state.RunDirectory = sandbox / "run";
        Endpoints endpoints = Endpoints::defaults();
        if (startSite) {
            site::SiteOptions options;
            options.dataDir = sandbox / "data";
            server = std::make_unique<site::SiteServer>(options);
            const int port = server->start();
            http = sitetest::client(port);
            endpoints = siteEndpoints("http://127.0.0.1:" + std::to_string(port));
        } else {
            endpoints = siteEndpoints(deadBase());
        }
        context = std::make_shared<OnlineContext>(state, endpoints, [this] { ++endCalls; });
        context->notify = ShowMessage;
        context->hasInternetConnection = [this] { return internet; };
        context->hasDialUpConnection = [this] { return dialUp; };
        context->openUrl = [this](const std::string& url) { opened.push_back(url); };
    }

    ~Fixture() {
        // Late worker results find no context and are dropped.
        context.reset();
        // The windows this test opened; owned ones go with their owners,
        // so each is looked at through a guard.
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets()) windows.emplace_back(w);
        for (const QPointer<QWidget>& w : windows) {
            if (w && !w->parentWidget() && w->objectName().endsWith("Window")) delete w.data();
        }
        if (server) server->stop();
    }

    static Endpoints siteEndpoints(const std::string& base) {
        Endpoints e = Endpoints::defaults();
        e.SiteBase = base;
        e.DownloadPageUrl = base + "/download.html";
        e.CounterServiceUrl = base + "/count1/count.asp?id=7";
        e.ConnectivityPageUrl = base + "/zxzt/zx.txt";
        return e;
    }

    std::string siteGet(const std::string& path) { return sitetest::get(*http, path); }
    std::string ini(const char* section, const char* key) {
        return ini::readKey(state.configIni(), section, key);
    }
    void setIni(const char* section, const char* key, const char* value) {
        ini::writeKey(state.configIni(), section, key, value);
    }
};

// Every top-level window of the given object name that is still open.
template <typename W = QWidget>
std::vector<W*> openWindows(const QString& name) {
    std::vector<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) found.push_back(static_cast<W*>(w));
    }
    return found;
}

// Runs `probe` once, `delayMs` from now, from inside whatever wait is going on
// then (message boxes close themselves while the caller waits).
inline void during(int delayMs, std::function<void()> probe) { QTimer::singleShot(delayMs, std::move(probe)); }

}  // namespace onlinetest
