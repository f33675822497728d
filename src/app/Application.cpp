#include "app/Application.h"

#include "app/MainWindow.h"

#include <QCoreApplication>

Application::Application(const std::filesystem::path& runDirectory) {
    state_.RunDirectory = runDirectory;
    state_.LayerSlots.fill(0);
    state_.TextObjectIds = {0, 0};
    endpoints_ = Endpoints::load(state_.configIni());
}

Application::~Application() { ExitCleanup(); }

void Application::start() {
    // The presence worker starts first and is never waited for.
    mainWindow_ = new MainWindow(state_, endpoints_);
    mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(mainWindow_, &MainWindow::exitRequested, [] { EndProgram(); });
    // Closing MainWindow by other means ends the program when it is gone.
    QObject::connect(mainWindow_, &QObject::destroyed, [] { EndProgram(); });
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
}

void EndProgram() { QCoreApplication::exit(0); }
