#include "assets/PictureFill.h"

#include "assets/FolderListing.h"
#include "platform/ImageGroup.h"
#include "platform/PictureDecoder.h"
#include "platform/skin/IconList.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <thread>

namespace {

QByteArray readWhole(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

bool ReadAndDecode(const std::vector<std::string>& files, std::vector<QByteArray>& bytes,
                   std::vector<QImage>& images, const std::shared_ptr<std::atomic<bool>>& superseded) {
    const size_t n = files.size();
    bytes.assign(n, QByteArray());
    images.assign(n, QImage());
    if (n == 0) return !*superseded;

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
            for (size_t i = next++; i < n && !*superseded; i = next++) {
                bytes[i] = readWhole(files[i]);
                images[i] = decodePicture(bytes[i]);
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
    if (!ReadAndDecode(files, bytes, images, token) || !list) return;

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
