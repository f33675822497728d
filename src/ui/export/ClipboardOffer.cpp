#include "export/ClipboardOffer.h"

#include "platform/PictureDecoder.h"
#include "platform/X11Selection.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

const char* const kJpegType = "image/jpeg";
const char* const kGifType = "image/gif";
const char* const kUriListType = "text/uri-list";

// The data last offered; Qt deletes it when the clipboard gets other data
// or another program takes the clipboard, which clears this pointer.
QPointer<QMimeData>& offered() {
    static QPointer<QMimeData> data;
    return data;
}

// The keeper is given this long to read the picture and take the clipboard.
constexpr int kHandOverMs = 5000;

// Writes all bytes to a non-blocking pipe before the deadline; false when
// the reader went away or was too slow.
bool writeAll(int fd, const QByteArray& bytes, const QElapsedTimer& clock) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const qint64 left = kHandOverMs - clock.elapsed();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

// Starts the keeper with the picture on its standard input; its output goes
// nowhere and it runs in a session of its own, so it outlives this process.
// Returns its pid, or 0.
pid_t startKeeper(const QString& program, std::uint32_t owner, const QByteArray& png, const QByteArray& jpeg,
                  const QByteArray& gif, const QByteArray& uris, const QElapsedTimer& clock) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = program.toStdString();
    std::string args[] = {path, std::to_string(owner), std::to_string(png.size()), std::to_string(jpeg.size()),
                          std::to_string(gif.size()), std::to_string(uris.size())};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), nullptr};
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    if (!started) {
        ::close(fds[1]);
        return 0;
    }
    // A keeper that ends early must not end this process by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    writeAll(fds[1], png, clock) && writeAll(fds[1], jpeg, clock) && writeAll(fds[1], gif, clock) &&
        writeAll(fds[1], uris, clock);
    ::close(fds[1]);
    return pid;
}

}  // namespace

namespace {

const char* const kQtImageType = "application/x-qt-image";

// A JPEG on the clipboard whose picture is decoded on the first request.
class JpegOnClipboard : public QMimeData {
public:
    explicit JpegOnClipboard(const QByteArray& jpeg) : jpeg_(jpeg) { setData(QString::fromLatin1(kJpegType), jpeg); }

    bool hasFormat(const QString& type) const override {
        return type == QLatin1String(kQtImageType) || QMimeData::hasFormat(type);
    }
    QStringList formats() const override { return QMimeData::formats() << QString::fromLatin1(kQtImageType); }

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        if (type != QLatin1String(kQtImageType)) return QMimeData::retrieveData(type, preferred);
        if (picture_.isNull()) picture_ = decodePicture(jpeg_);
        return picture_;
    }

private:
    QByteArray jpeg_;
    mutable QImage picture_;
};

}  // namespace

void offerJpegOnClipboard(const QByteArray& jpeg) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (jpeg.isEmpty() || !clipboard) return;
    auto* data = new JpegOnClipboard(jpeg);
    clipboard->setMimeData(data);
    offered() = data;
}

void offerPictureOnClipboard(const QImage& picture, const QByteArray& jpeg) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (picture.isNull() || !clipboard) return;
    auto* data = new QMimeData;
    data->setImageData(picture);
    if (!jpeg.isEmpty()) data->setData(QString::fromLatin1(kJpegType), jpeg);
    clipboard->setMimeData(data);
    offered() = data;
}

void offerGifOnClipboard(const QByteArray& gif, const QString& file, const QImage& firstFrame) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (gif.isEmpty() || !clipboard) return;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kGifType), gif);
    if (!file.isEmpty()) data->setUrls({QUrl::fromLocalFile(file)});
    if (!firstFrame.isNull()) data->setImageData(firstFrame);
    clipboard->setMimeData(data);
    offered() = data;
}

QString clipboardKeeperProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/mugsmith-clipboard"); }

ClipboardAtEnd keepClipboardAfterEnd(const QString& keeperProgram) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = offered();
    if (!clipboard || !data || clipboard->mimeData() != data) return ClipboardAtEnd::NotOurs;
    if (!x11::available()) return ClipboardAtEnd::NotX11;
    // Qt may not have seen yet that another program took the clipboard: ask
    // the server who owns it.
    const std::uint32_t owner = x11::clipboardOwner();
    if (!x11::isOwnWindow(owner)) return ClipboardAtEnd::NotOurs;
    if (x11::clipboardManagerRuns()) return ClipboardAtEnd::ManagerTakesIt;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG")) return ClipboardAtEnd::KeeperFailed;
    // The keeper's time starts once the picture is ready: a large scaled
    // picture takes seconds to encode.
    QElapsedTimer clock;
    clock.start();
    const pid_t keeper = startKeeper(keeperProgram, owner, png, data->data(QString::fromLatin1(kJpegType)),
                                     data->data(QString::fromLatin1(kGifType)),
                                     data->hasUrls() ? data->data(QString::fromLatin1(kUriListType)) : QByteArray(),
                                     clock);
    if (keeper == 0) return ClipboardAtEnd::KeeperFailed;
    // This process must hold the clipboard until the keeper has it: the
    // keeper takes it only from this owner.
    while (clock.elapsed() < kHandOverMs) {
        if (x11::clipboardOwner() != owner) return ClipboardAtEnd::Kept;
        int status = 0;
        if (::waitpid(keeper, &status, WNOHANG) == keeper) return ClipboardAtEnd::KeeperFailed;
        QThread::msleep(10);
    }
    return ClipboardAtEnd::KeeperFailed;
}
