#include "assets/PictureFill.h"

#include "assets/FolderListing.h"
#include "platform/ImageGroup.h"
#include "platform/PictureDecoder.h"
#include "platform/skin/IconList.h"

#include <QEventLoop>
#include <QPointer>

#include <algorithm>
#include <malloc.h>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

// Plain POSIX reads: this runs once per tile, and QFile's extra work shows
// in a category of hundreds of pictures.
QByteArray readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.truncate(got);  // a file that shrank meanwhile
    }
    ::close(fd);
    return bytes;
}

// glibc hands freed heap memory back to the system as soon as a little is
// free at the top, so every tile's decode buffer faulted its pages in anew,
// which cost more than decoding here. Keeping up to 64 MB of free heap
// mapped removes that; what is kept is reused by the next fill.
void keepFreedHeapMapped() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024); });
}

}  // namespace

bool ReadAndDecode(const std::vector<std::string>& files, std::vector<QByteArray>& bytes,
                   std::vector<QImage>& images, const std::shared_ptr<std::atomic<bool>>& superseded,
                   QSize fitWithin) {
    const size_t n = files.size();
    bytes.assign(n, QByteArray());
    images.assign(n, QImage());
    if (n == 0) return !*superseded;
    keepFreedHeapMapped();

    const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
    const unsigned workerCount = static_cast<unsigned>(std::min<size_t>(threads, n));
    std::atomic<size_t> next{0};
    std::atomic<unsigned> running{workerCount};
    QEventLoop loop;
    std::vector<std::thread> workers;
    workers.reserve(workerCount);
    for (unsigned w = 0; w < workerCount; ++w) {
        // Workers touch only their own entries of the two vectors; the UI
        // thread reads them after joining.
        workers.emplace_back([&] {
            QImage scratch;  // one full-size buffer per worker, reused
            for (size_t i = next++; i < n && !*superseded; i = next++) {
                bytes[i] = readWhole(files[i]);
                QImage image = decodePicture(bytes[i], scratch);
                if (fitWithin.isValid() && (image.width() > fitWithin.width() || image.height() > fitWithin.height()))
                    image = image.scaled(fitWithin, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                images[i] = std::move(image);
            }
            if (--running == 0) QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    // The windows stay alive meanwhile; a click may start a newer fill,
    // which sets `superseded` and makes these workers stop early.
    if (running > 0) loop.exec();
    for (auto& t : workers) t.join();
    return !*superseded;
}

void FillPictureList(IconList& listRef, ImageGroup& group, std::vector<int>& icons, std::vector<QByteArray>& pictures,
                     const std::filesystem::path& folder, const std::string& pattern) {
    QPointer<IconList> list(&listRef);
    const IconList::FillToken token = list->startFill();

    group.release(icons);
    icons.clear();
    pictures.clear();
    if (list->count() > 0) list->removeAll();

    std::vector<std::string> files;
    ListFiles(folder, pattern, files, true);
    if (*token) return;  // a newer fill ran while the folder was listed

    std::vector<QByteArray> bytes;
    std::vector<QImage> images;
    if (!ReadAndDecode(files, bytes, images, token, list->pictureBoxSize()) || !list) return;

    for (size_t k = 0; k < files.size(); ++k) {
        pictures.push_back(std::move(bytes[k]));
        icons.push_back(group.handleOf(group.addImage(images[k])));
    }
    for (size_t k = 0; k < icons.size(); ++k) {
        const int item = list->appendItem(false);
        list->setItemPicture(item, icons[k], false);
    }
    list->redraw();
}
