#include "app/Application.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    auto qapp = std::make_unique<QApplication>(argc, argv);
    prepareProcess(*qapp);

    auto app = std::make_unique<Application>(
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    app->start();
    RunUntilEnd(std::move(app), std::move(qapp));
}
