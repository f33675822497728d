#include "app/Application.h"

#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "export/ClipboardOffer.h"
#include "online/Presence.h"
#include "platform/ColourEmoji.h"
#include "platform/Workers.h"

#include <QApplication>
#include <QImageReader>
#include <QScreen>

#include <cfenv>
#include <cstdio>
#include <unistd.h>

Application::Application(const std::filesystem::path& runDirectory) {
    state_.RunDirectory = runDirectory;
    state_.LayerSlots.fill(0);
    state_.TextObjectIds = {0, 0};
    endpoints_ = Endpoints::load(state_.configIni());
}

Application::~Application() { ExitCleanup(); }

MainWindow* Application::mainWindow() const { return mainWindow_.data(); }

void Application::start() {
    mainWindow_ = new MainWindow(state_, endpoints_);
    // The presence worker starts once MainWindow's first frame is on the
    // screen: its requests open the HTTP library, which would otherwise
    // compete with the first frame. It gets its own copy of the endpoints and
    // is never waited for.
    QObject::connect(mainWindow_, &MainWindow::firstFrameShown, mainWindow_,
                     [endpoints = endpoints_, &state = state_] {
                         startWorker([endpoints, &state] { StartPresence(endpoints, state); });
                     });
    mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(mainWindow_, &MainWindow::exitRequested, [] { endProgram(); });
    // Closing MainWindow by other means ends the program when it is gone;
    // closing any other window never does.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(mainWindow_, &QObject::destroyed, [] { endProgram(); });
    // First shown in the middle of the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        mainWindow_->move(screen->availableGeometry().center() - mainWindow_->rect().center());
    }
    mainWindow_->show();
}

void Application::ExitCleanup() {
    state_.DonorText.clear();
    state_.ChangeLogText.clear();
    state_.OnlineCountText.clear();
    state_.CounterPageText.clear();
    state_.SavedBodyChoice.clear();
    state_.FaceIcons.clear();
    state_.FacePictures.clear();
    state_.BodyIcons.clear();
    state_.BodyPictures.clear();
    state_.BodyCategories.clear();
    state_.FaceCategories.clear();
    state_.CreationList.clear();
    state_.CurrentFacePicture.clear();
    state_.CurrentBodyPicture.clear();
    state_.PictureGroup = ImageGroup();
    // The canvas menu's widget goes with the state, while Qt still runs.
}

void prepareProcess(QApplication& qapp) {
    std::fesetenv(FE_DFL_ENV);
    QImageReader::setAllocationLimit(256);
    installQtChinese(qapp);
    preferColourEmoji();
    initUiDispatcher();
}

void endProgram() { QCoreApplication::exit(0); }

void RunUntilEnd(std::unique_ptr<Application> app, std::unique_ptr<QApplication> qapp) {
    QApplication::exec();
    // MainWindow goes first, then the shared state; Qt last, which hands the
    // clipboard over to a clipboard manager where one runs. Without one, the
    // picture on the clipboard goes to the keeper program before Qt ends.
    delete app->mainWindow();
    closeUiDispatcher();
    keepClipboardAfterEnd(clipboardKeeperProgram());
    app.reset();
    qapp.reset();
    std::fflush(nullptr);
    // _exit, not exit: no static destructor runs under a worker that is still
    // inside a request, and nothing waits for one.
    _exit(0);
}
