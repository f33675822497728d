// A copy of the program's window with its kept canvas, driven through its
// standard streams: it offers the canvas a run left behind (saying
// "probe: asked" and answering yes), puts one picture of the given colour
// on the canvas, says "probe: placed" once the canvas had time to be kept,
// and ends cleanly when "end" comes on its input.
// Usage: canvas_keeper_probe <program folder> <colour>
#include "app/AppState.h"
#include "app/CanvasRecovery.h"
#include "app/MainWindow.h"
#include "canvas/CanvasWindow.h"
#include "canvas/CartoonBox.h"
#include "online/Endpoints.h"
#include "platform/Workers.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

void say(const char* line) {
    std::printf("probe: %s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication qapp(argc, argv);
    initUiDispatcher();
    AppState state;
    state.RunDirectory = argv[1];
    const QColor colour(QString::fromLatin1(argv[2]));
    const Endpoints endpoints = Endpoints::defaults();
    auto window = std::make_unique<MainWindow>(state, endpoints);
    window->show();
    auto* recovery = new CanvasRecovery(window->controls(), state.RunDirectory / "config" / "canvas-scene.json",
                                        [](const QString&) {
                                            say("asked");
                                            return true;
                                        },
                                        window.get());
    say(recovery->keeping() ? "keeping" : "not keeping");
    recovery->offer();
    CanvasWindow* canvas = window->controls().canvasWindow;
    CartoonBox* box = canvas->box();
    const int id = box->createObject(canvas->pictureTemplate(), 50, 50, true);
    box->setPicture(id, testutil::makePng(60, 60, colour));
    QTimer::singleShot(CanvasRecovery::kQuietMs * 2, [] { say("placed"); });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "end") {
            window.reset();  // the clean end: MainWindow and its keeping go
            say("ended");
            qapp.quit();
        }
    });
    return qapp.exec();
}
