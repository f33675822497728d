#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QImageReader>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    auto qapp = std::make_unique<QApplication>(argc, argv);
    QImageReader::setAllocationLimit(256);
    initUiDispatcher();

    auto app = std::make_unique<Application>(
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    app->start();
    qapp->exec();

    // MainWindow goes first (its destruction reports the user offline), then
    // the shared state and the application object, which hands the clipboard
    // over to a clipboard manager where one runs.
    delete app->mainWindow();
    app.reset();
    qapp.reset();
    std::fflush(nullptr);
    // Workers still waiting for a server are cut off, not waited for.
    _exit(0);
}
