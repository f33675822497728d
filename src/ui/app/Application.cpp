#include "app/Application.h"

#include "app/CanvasRecovery.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "export/ClipboardOffer.h"
#include "online/Presence.h"
#include "platform/ColourEmoji.h"
#include "platform/Workers.h"
#include "platform/skin/WindowPlace.h"

#include <QApplication>
#include <QImageReader>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <unistd.h>

Application::Application(const std::filesystem::path& runDirectory) {
    state_.RunDirectory = runDirectory;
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
    // First shown in the middle of the screen, its title strip and its
    // buttons on it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        mainWindow_->move(skin::placeOnScreen(mainWindow_->size(), screen->availableGeometry()));
    }
    mainWindow_->show();
    // A canvas a run left behind is offered back once the window shows.
    auto* recovery = new CanvasRecovery(mainWindow_->controls(), state_.RunDirectory / "config" / "canvas-scene.json",
                                        askWithMessageBox(mainWindow_), mainWindow_);
    QObject::connect(mainWindow_, &MainWindow::firstFrameShown, recovery,
                     [recovery] { QTimer::singleShot(0, recovery, &CanvasRecovery::offer); });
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

namespace {

constexpr char kScaleVariable[] = "QT_SCALE_FACTOR";

// Qt's own scale factor (QT_SCALE_FACTOR) at which MainWindow fits the
// primary screen's free area, when the scaling asked for (that factor times
// the screen's own) makes it bigger than the area; empty when it fits or
// the window is not scaled up. Never below natural size.
QByteArray scaleFactorThatFits() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const qreal ratio = screen->devicePixelRatio();
    if (ratio <= 1.0) return {};
    const QSizeF room = QSizeF(screen->availableGeometry().size()) * ratio;
    const QSize window = MainWindow::kSize;
    const qreal fits = std::min(room.width() / window.width(), room.height() / window.height());
    if (fits >= ratio) return {};
    bool given = false;
    qreal asked = qEnvironmentVariable(kScaleVariable).toDouble(&given);
    if (!given || asked <= 0) asked = 1.0;
    // Cut to hundredths, downward, so that the window surely fits.
    const qreal wanted = std::floor(std::max(1.0, fits) * 100) / 100;
    return QByteArray::number(asked * wanted / ratio, 'g', 6);
}

}  // namespace

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    auto qapp = std::make_unique<QApplication>(argc, argv);
    const QByteArray fitting = scaleFactorThatFits();
    if (fitting.isEmpty()) return qapp;
    // Qt reads its scale factor when the application starts: start it again
    // with the factor that fits, then give programs started from here (a
    // browser) the environment as it was.
    const bool wasSet = qEnvironmentVariableIsSet(kScaleVariable);
    const QByteArray was = qgetenv(kScaleVariable);
    qapp.reset();
    qputenv(kScaleVariable, fitting);
    qapp = std::make_unique<QApplication>(argc, argv);
    if (wasSet) qputenv(kScaleVariable, was);
    else qunsetenv(kScaleVariable);
    return qapp;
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
