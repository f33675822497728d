#include "app/CanvasRecovery.h"

#include "app/MainWindow.h"
#include "app/PictureDrops.h"
#include "canvas/CanvasController.h"
#include "canvas/CartoonBox.h"
#include "export/SafeWrite.h"
#include "platform/Limits.h"
#include "platform/RegularFile.h"

#include <QMessageBox>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>


namespace {

// The lock of the kept canvas beside it, held while the returned descriptor
// is open; -1 when another copy holds it or it cannot be made. Not handed
// to programs started from here (the clipboard keeper outlives the
// program), so it ends with this copy.
int takeLock(std::filesystem::path file) {
    file.replace_extension(".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CanvasRecovery::CanvasRecovery(const MainWindowControls& controls, std::filesystem::path file, Ask ask,
                               QObject* parent)
    : QObject(parent), c_(controls), file_(std::move(file)), ask_(std::move(ask)), lock_(takeLock(file_)) {
    if (!keeping()) return;  // another copy keeps its canvas there
    quiet_.setSingleShot(true);
    quiet_.setInterval(kQuietMs);
    connect(&quiet_, &QTimer::timeout, this, &CanvasRecovery::write);
    // A frame of a moving picture is no change; every edit is.
    Composition& composition = c_.canvasController->box()->composition();
    connect(&composition, &Composition::pictureChanged, this, [this] { quiet_.start(); });
    connect(&composition, &Composition::captionChanged, this, [this] { quiet_.start(); });
}

CanvasRecovery::~CanvasRecovery() {
    if (!keeping()) return;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    // The lock file stays: removing it would let a copy starting now lock
    // a file that a third copy can no longer see.
    ::close(lock_);
}

void CanvasRecovery::write() {
    // Unflushed: a crash of the program keeps what the system was handed;
    // only a power cut right after may lose the latest change.
    safewrite::replaceFile(file_, c_.canvasController->sceneJson(), nullptr, safewrite::Durability::Unflushed);
}

void CanvasRecovery::offer() {
    if (!keeping()) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) return;
    const QByteArray json = readRegularFile(file_.string(), kMaxSceneFileBytes);
    // What the scene opens is itself a change: the file is written again.
    if (!json.isEmpty() && ask_ && ask_(QString::fromUtf8("恢复上次的画板？"))) {
        openSceneOnCanvas(c_, CarriedScene{json, file_.parent_path()});
        return;
    }
    quiet_.stop();
    std::filesystem::remove(file_, ec);
}

CanvasRecovery::Ask askWithMessageBox(QWidget* parent) {
    return [parent](const QString& question) {
        return QMessageBox::question(parent, QString::fromUtf8("恢复画板"), question,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    };
}
