// A copy of the program's start and end with one extra worker that sends a
// request to SiteBase and blocks waiting for the reply. Once the request is
// out, the probe presses MainWindow's exit button ("exit") or closes
// MainWindow as the window system would ("close"); the test that runs it
// expects exit code 0 at once. Usage: end_probe <run directory> exit|close
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Workers.h"
#include "platform/skin/SkinButton.h"

#include <QApplication>
#include <QTimer>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::atomic<bool> requestSent{false};

int onDebug(CURL*, curl_infotype type, char*, size_t, void*) {
    if (type == CURLINFO_HEADER_OUT) requestSent = true;
    return 0;
}

void blockOnServer(const std::string& url) {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_perform(h);  // no time limit: waits as long as the server does
    curl_easy_cleanup(h);
    std::puts("probe: the request ended");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool byExitButton = std::string(argv[2]) == "exit";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto qapp = std::make_unique<QApplication>(argc, argv);
    initUiDispatcher();
    auto app = std::make_unique<Application>(std::filesystem::path(argv[1]));
    app->start();

    const std::string url = app->endpoints().SiteBase + "/jzmd.txt";
    startWorker([url] { blockOnServer(url); });

    MainWindow* window = app->mainWindow();
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, byExitButton] {
        if (!requestSent) return;
        poll->stop();
        std::puts("probe: request sent, ending");
        std::fflush(stdout);
        if (byExitButton) {
            window->controls().exitButton->click();
        } else {
            window->close();
        }
    });
    poll->start(10);
    RunUntilEnd(std::move(app), std::move(qapp));
}
