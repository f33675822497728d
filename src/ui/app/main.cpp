#include "app/Application.h"
#include "app/DataFolder.h"
#include "assets/Galleries.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char* const kUsage =
    "usage: mugsmith [Qt's options]\n"
    "       mugsmith -h|--help\n"
    "Opens the Mugsmith window: a cartoon body, faces and two caption lines on a 400 x 400\n"
    "canvas, saved into a gallery as a numbered JPEG (a GIF when something on it moves) and\n"
    "copied to the clipboard. The program takes no arguments of its own; Qt takes its\n"
    "standard ones, such as -platform NAME and -display DISPLAY.\n";

// True when the program was asked for its usage. Read before the
// application is made, which needs a display.
bool helpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    auto qapp = makeApplication(argc, argv);
    // Ties the windows to the menu entry's icon and name (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mugsmith.Mugsmith"));
    prepareProcess(*qapp);

    auto app = std::make_unique<Application>(dataFolder());
    app->start();
    RunUntilEnd(std::move(app), std::move(qapp));
}
