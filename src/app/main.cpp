#include "app/Application.h"
#include "app/DataFolder.h"
#include "assets/Galleries.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

// config/ and cache/ beside the program, or in the user's data folder when
// the program is installed; the latter gets the starter pack on first start.
std::filesystem::path dataFolder() {
    const std::filesystem::path programDir(QCoreApplication::applicationDirPath().toStdString());
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    const auto folder = datafolder::choose(programDir, datafolder::userDataFolder(std::getenv("XDG_DATA_HOME"), home));
    if (folder != programDir) {
        datafolder::layInStarterPack(datafolder::installedStarterPack(programDir), folder, DefaultGallery);
    }
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    auto qapp = makeApplication(argc, argv);
    // Ties the windows to the menu entry's icon and name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mugsmith.Mugsmith"));
    prepareProcess(*qapp);

    auto app = std::make_unique<Application>(dataFolder());
    app->start();
    RunUntilEnd(std::move(app), std::move(qapp));
}
