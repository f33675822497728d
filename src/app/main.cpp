#include "app/Application.h"
#include "app/QtTranslations.h"
#include "platform/ColourEmoji.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QImageReader>

#include <cfenv>
#include <memory>

int main(int argc, char** argv) {
    auto qapp = std::make_unique<QApplication>(argc, argv);
    std::fesetenv(FE_DFL_ENV);
    QImageReader::setAllocationLimit(256);
    installQtChinese(*qapp);
    preferColourEmoji();
    initUiDispatcher();

    auto app = std::make_unique<Application>(
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    app->start();
    RunUntilEnd(std::move(app), std::move(qapp));
}
