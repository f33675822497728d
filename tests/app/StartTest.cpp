#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Ini.h"
#include "platform/Workers.h"
#include "support/TestUtils.h"

#include <httplib.h>

#include <QWindow>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The site as far as the start needs it: the donor list, and an empty reply
// to anything else. Records the path of each request.
class StartSite {
public:
    StartSite() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                paths_.push_back(req.path + (req.params.empty() ? "" : "?zx=" + req.get_param_value("zx")));
            }
            if (req.path == "/jzmd.txt") res.set_content("donor 1", "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StartSite() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    bool saw(const std::string& path) const {
        for (const auto& p : paths())
            if (p == path) return true;
        return false;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

}  // namespace

// The presence worker waits for MainWindow's first frame, then reports the
// user online and fetches the donor list as before.
TEST(Start, PresenceRunsOnceTheFirstFrameIsShown) {
    initUiDispatcher();
    StartSite site;
    testutil::SandboxDir run;
    run.mkdir("config");
    ini::writeKey(run / "config/config.ini", "site", "SiteBase", site.base());

    Application app(run.path());
    app.start();
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    // No event has been handled yet, so no frame is painted: nothing may
    // reach the site meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(site.paths().empty());

    ASSERT_TRUE(testutil::waitUntil([&] { return app.state().DonorText == "donor 1"; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return site.saw("/zxzt/zx.php?zx=yes"); }));
    delete window;  // reports the user offline
    EXPECT_TRUE(site.saw("/zxzt/zx.php?zx=no"));
}
