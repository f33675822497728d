#include "export/PictureExport.h"

#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "platform/Cancellation.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Frames kept between an encoder's two asks for the same frame while they
// take no more than this; beyond it they are drawn again.
constexpr std::int64_t kKeptFrameBytes = 64 * 1024 * 1024;

struct Plan {
    std::vector<std::int64_t> starts;
    std::vector<int> delays;
    QSize size;
    std::int64_t pixels() const { return std::int64_t(size.width()) * size.height() * std::int64_t(starts.size()); }
};

void dropEverySecondFrame(Plan& p) {
    Plan kept;
    kept.size = p.size;
    for (size_t k = 0; k < p.starts.size(); k += 2) {
        kept.starts.push_back(p.starts[k]);
        kept.delays.push_back(p.delays[k] + (k + 1 < p.delays.size() ? p.delays[k + 1] : 0));
    }
    p = std::move(kept);
}

QSize scaledBy(QSize s, double factor) {
    return QSize(std::max(1, static_cast<int>(s.width() * factor)), std::max(1, static_cast<int>(s.height() * factor)));
}

// The composition at `size`, drawn from its pictures at that size where it
// is larger than the canvas (so nothing drawn is scaled up) and at the
// canvas's size where it is smaller, then averaged down to it: a small
// picture keeps what a point-sampled drawing would lose.
QImage drawnAt(const Composition& composition, QSize size) {
    const int side = Composition::kCanvasSide;
    const QSize drawn(std::max(size.width(), side), std::max(size.height(), side));
    QImage picture = renderComposition(composition, drawn);
    if (drawn != size && !picture.isNull())
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

ExportedPicture exportStill(const Composition& composition, const OutputEncoder& encoder, const ExportRequest& request) {
    ExportedPicture out;
    out.firstFrame = drawnAt(composition, request.size);
    if (out.firstFrame.isNull()) return out;
    out.bytes = encoder.still(out.firstFrame, request.options);
    if (out.bytes.isEmpty()) return out;
    out.frames = 1;
    out.size = request.size;
    return out;
}

ExportedPicture exportMoving(Composition& composition, const OutputEncoder& encoder, const ExportRequest& request,
                             const ExportProgress& progress) {
    ExportedPicture out;
    const Timeline timeline = composition.timeline();
    const std::int64_t maxBytes = request.maxMovingBytes;

    Plan plan;
    plan.size = request.size;
    plan.starts = timeline.starts;
    for (int k = 0; k < timeline.frameCount(); ++k) plan.delays.push_back(static_cast<int>(timeline.delayMs(k)));

    QStringList notes;
    if (timeline.cut) {
        const QString whole = timeline.fullLoopMs < 0 ? u("超过一小时")
                                                      : u("%1 秒").arg(timeline.fullLoopMs / 1000.0, 0, 'f', 1);
        notes << u("动图的共同循环太长（%1），只保存了前 %2 帧（%3 秒）")
                     .arg(whole)
                     .arg(timeline.frameCount())
                     .arg(timeline.loopMs / 1000.0, 0, 'f', 1);
    }
    bool dropped = false;
    const QSize askedSize = request.size;
    // Why it was made smaller, for the note.
    bool tooManyPixels = false, tooManyBytes = false;

    // Frames asked for in an attempt, for the progress.
    int asked = 0, expected = 1;
    std::vector<QImage> kept;
    auto render = [&](int k) {
        const auto i = static_cast<size_t>(k);
        if (progress) progress(std::min(0.99, double(++asked) / expected));
        if (i < kept.size() && !kept[i].isNull()) return std::exchange(kept[i], QImage());
        // Given up: no frame, so the encoder stops.
        if (cancellation::requested()) return QImage();
        composition.showTime(plan.starts[i]);
        QImage frame = drawnAt(composition, plan.size);
        if (plan.pixels() * 4 <= kKeptFrameBytes) {
            kept.resize(plan.starts.size());
            kept[i] = frame;
        }
        return frame;
    };

    QByteArray bytes;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // First every second frame goes, then the size shrinks.
        if (plan.pixels() > kMaxEncodedMovingPixels) {
            tooManyPixels = true;
            if (!dropped && plan.starts.size() > 2) {
                dropEverySecondFrame(plan);
                dropped = true;
                continue;
            }
            plan.size = scaledBy(plan.size, std::sqrt(double(kMaxEncodedMovingPixels) / double(plan.pixels())));
        }
        kept.clear();
        asked = 0;
        expected = static_cast<int>(plan.starts.size()) * std::max(1, encoder.passes);
        FrameSequence frames;
        frames.size = plan.size;
        frames.frame = render;
        frames.delaysMs = plan.delays;
        frames.plays = timeline.plays;
        bytes = encoder.moving(frames, request.options);
        if (bytes.isEmpty() || maxBytes <= 0 || bytes.size() <= maxBytes) break;
        tooManyBytes = true;
        if (!dropped && plan.starts.size() > 2) {
            dropEverySecondFrame(plan);
            dropped = true;
        } else {
            plan.size = scaledBy(plan.size, std::sqrt(double(maxBytes) / double(bytes.size())) * 0.9);
        }
    }
    if (!bytes.isEmpty() && (maxBytes <= 0 || bytes.size() <= maxBytes)) {
        out.bytes = bytes;
        out.frames = static_cast<int>(plan.starts.size());
        out.size = plan.size;
        kept.clear();
        composition.showTime(plan.starts.front());
        out.firstFrame = drawnAt(composition, plan.size);
        out.cut = dropped || plan.size != askedSize;
        if (dropped || plan.size != askedSize) {
            QStringList over;
            if (tooManyPixels) over << u("%1 万像素（所有帧合计）").arg(kMaxEncodedMovingPixels / 10'000);
            if (tooManyBytes) over << u("%1 MB").arg(megabytesOf(maxBytes));
            QString how = u("动图超过 %1，").arg(over.join(u("和")));
            if (dropped) how += u("去掉了一半的帧");
            if (dropped && plan.size != askedSize) how += u("，并");
            if (plan.size != askedSize) how += u("缩小到 %1 x %2").arg(plan.size.width()).arg(plan.size.height());
            notes << how;
        }
        out.note = notes.join(u("；"));
    }
    return out;
}

// Measured at 400, 1024 and 2048 (peak RSS of the command line over the
// same scene at the smaller size): a still takes its picture drawn, 4 bytes
// a pixel, a moving picture's frame 8 (drawn and converted for the
// encoder), beside what the format's encoder takes (its table entry).
constexpr std::int64_t kDrawnBytesPerPixel = 4;
constexpr std::int64_t kMovingDrawnBytesPerPixel = 8;

// The pixels drawn for a picture of `size`, and those it is averaged down to.
std::int64_t drawnPixels(QSize size) {
    const QSize drawn(std::max(size.width(), Composition::kCanvasSide), std::max(size.height(), Composition::kCanvasSide));
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    return std::int64_t(drawn.width()) * drawn.height() + (drawn != size ? pixels : 0);
}

}  // namespace

std::int64_t stillEncodingBytes(OutputFormat format, QSize size) {
    const OutputEncoder::WorkingMemory& m = encoderFor(format).memory;
    const std::int64_t pixels = std::int64_t(size.width()) * size.height();
    return m.stillBytesPerPixel * pixels + m.tableBytes;
}

std::int64_t exportWorkingBytes(const Composition& composition, const ExportRequest& request) {
    const OutputEncoder& encoder = encoderFor(request.format);
    if (!encoder.moving || !composition.moves())
        return kDrawnBytesPerPixel * drawnPixels(request.size) + stillEncodingBytes(request.format, request.size);
    // The first attempt is the largest: what is cut after it is smaller.
    Plan plan;
    plan.size = request.size;
    plan.starts = composition.timeline().starts;
    plan.delays.assign(plan.starts.size(), 0);
    if (plan.pixels() > kMaxEncodedMovingPixels) {
        if (plan.starts.size() > 2) dropEverySecondFrame(plan);
        if (plan.pixels() > kMaxEncodedMovingPixels)
            plan.size = scaledBy(plan.size, std::sqrt(double(kMaxEncodedMovingPixels) / double(plan.pixels())));
    }
    const std::int64_t frame = std::int64_t(plan.size.width()) * plan.size.height();
    const std::int64_t kept = plan.pixels() * 4 <= kKeptFrameBytes ? plan.pixels() * 4 : 0;
    return kMovingDrawnBytesPerPixel * drawnPixels(plan.size) + encoder.memory.movingBytesPerPixel * frame +
           encoder.memory.tableBytes + kept;
}

ExportedPicture exportComposition(Composition& composition, const ExportRequest& request,
                                  const ExportProgress& progress) {
    if (request.size.isEmpty() || request.size.width() > kMaxOutputSide || request.size.height() > kMaxOutputSide)
        return {};
    const OutputEncoder& encoder = encoderFor(request.format);
    // A still of a format that moves is one frame of it.
    if (!encoder.moving || !composition.moves()) return exportStill(composition, encoder, request);
    const std::int64_t shownBefore = composition.shownTime();
    ExportedPicture out = exportMoving(composition, encoder, request, progress);
    composition.showTime(shownBefore);
    return out;
}
