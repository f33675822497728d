#include "assets/PictureFill.h"

#include "assets/FolderListing.h"
#include "platform/AssetFolder.h"
#include "platform/GifDecoder.h"
#include "platform/ImageGroup.h"
#include "platform/PictureDecoder.h"
#include "platform/skin/IconList.h"

#include <QEventLoop>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <mutex>
#include <thread>

namespace {

// glibc hands freed heap memory back to the system as soon as a little is
// free at the top, so every tile's decode buffer faulted its pages in anew,
// which cost more than decoding here. Keeping up to 64 MB of free heap
// mapped removes that; what is kept is reused by the next fill.
void keepFreedHeapMapped() {
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024); });
}

}  // namespace

namespace {

// What the workers of one ReadAndDecode share. They hold it, not the caller,
// so a caller that stops waiting (superseded, or the program ending) returns
// at once and the workers finish their current file on their own.
struct DecodeJob {
    std::shared_ptr<const AssetFolder> root;
    std::vector<std::string> files;
    std::vector<QByteArray> bytes;
    std::vector<QImage> images;
    QSize fitWithin;
    std::shared_ptr<std::atomic<bool>> superseded;
    std::atomic<size_t> next{0};
    std::atomic<unsigned> running{0};
    std::atomic<bool> done{false};
};

void decodeJobFiles(DecodeJob& job) {
    QImage scratch;  // one full-size buffer per worker, reused
    const size_t n = job.files.size();
    for (size_t i = job.next++; i < n && !*job.superseded; i = job.next++) {
        job.bytes[i] = job.root->readPicture(job.files[i]);
        QImage image = decodePicture(job.bytes[i], scratch);
        if (job.fitWithin.isValid() &&
            (image.width() > job.fitWithin.width() || image.height() > job.fitWithin.height()))
            image = image.scaled(job.fitWithin, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!image.isNull() && gif::isGif(job.bytes[i]) && gif::inspect(job.bytes[i]).frames > 1) {
            if (image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            markAsMoving(image);
        }
        job.images[i] = std::move(image);
    }
}

}  // namespace

void markAsMoving(QImage& tile) {
    if (tile.isNull()) return;
    // A play sign in a dark disc at the lower right, about a fifth of the
    // tile's shorter side: readable on light and dark pictures alike.
    const qreal side = std::max<qreal>(9, std::min(tile.width(), tile.height()) / 5.0);
    const QRectF disc(tile.width() - side - 1, tile.height() - side - 1, side, side);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 230), std::max<qreal>(1, side / 12)));
    p.setBrush(QColor(0, 0, 0, 170));
    p.drawEllipse(disc);
    QPainterPath play;
    const QPointF c = disc.center();
    const qreal r = side * 0.25;
    play.moveTo(c.x() - r * 0.7, c.y() - r);
    play.lineTo(c.x() + r, c.y());
    play.lineTo(c.x() - r * 0.7, c.y() + r);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 240));
    p.drawPath(play);
}

bool ReadAndDecode(const std::shared_ptr<const AssetFolder>& root, const std::vector<std::string>& files, std::vector<QByteArray>& bytes,
                   std::vector<QImage>& images, const std::shared_ptr<std::atomic<bool>>& superseded,
                   QSize fitWithin) {
    const size_t n = files.size();
    bytes.assign(n, QByteArray());
    images.assign(n, QImage());
    if (n == 0) return !*superseded;
    keepFreedHeapMapped();

    auto job = std::make_shared<DecodeJob>();
    job->root = root;
    job->files = files;
    job->bytes.assign(n, QByteArray());
    job->images.assign(n, QImage());
    job->fitWithin = fitWithin;
    job->superseded = superseded;
    const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
    const unsigned workerCount = static_cast<unsigned>(std::min<size_t>(threads, n));
    job->running = workerCount;

    for (unsigned w = 0; w < workerCount; ++w) {
        // Workers touch only their own entries of the job's vectors; the UI
        // thread takes them only after the last worker is done.
        std::thread([job] {
            decodeJobFiles(*job);
            if (--job->running == 0) job->done = true;
        }).detach();
    }
    // The windows stay alive meanwhile; a click may start a newer fill,
    // which sets `superseded` and makes the workers stop early. A short timer
    // looks for the end of the work or a newer fill, so neither waits for a
    // file in progress. Ending the program ends this loop from outside: the
    // fill then gives up at once and the workers are left to stop alone.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (*superseded || job->done) loop.quit();
    });
    poll.start(5);
    if (!*superseded && !job->done) {
        loop.exec();
        if (!*superseded && !job->done) *superseded = true;
    }
    if (!job->done) return false;
    bytes = std::move(job->bytes);
    images = std::move(job->images);
    return !*superseded;
}

void FillPictureList(IconList& listRef, ImageGroup& group, std::vector<int>& icons, std::vector<QByteArray>& pictures,
                     const std::filesystem::path& root, const std::string& folder,
                     std::vector<std::string>* filesOut) {
    QPointer<IconList> list(&listRef);
    const IconList::FillToken token = list->startFill();

    group.release(icons);
    icons.clear();
    pictures.clear();
    if (filesOut) filesOut->clear();
    if (list->count() > 0) list->removeAll();

    const auto assets = std::make_shared<const AssetFolder>(root);
    std::vector<std::string> names;
    ListFiles(*assets, folder, names, false);
    if (*token) return;  // a newer fill ran while the folder was listed
    std::vector<std::string> files;
    for (const std::string& name : names) files.push_back(folder + "/" + name);

    std::vector<QByteArray> bytes;
    std::vector<QImage> images;
    if (!ReadAndDecode(assets, files, bytes, images, token, list->pictureBoxSize()) || !list) return;

    if (filesOut)
        for (const std::string& file : files) filesOut->push_back((root / file).string());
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
