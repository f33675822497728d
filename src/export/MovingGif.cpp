/*
 * Encodes a composition's timeline as one GIF that fits a byte cap. A plan of start times, delays
 * and size is encoded; while the result is too large, the plan loses every second frame once and
 * then shrinks, within eight attempts. The encoder pulls its frames through a callback that reads
 * the current plan, so the plan must not change during an encode. The composition is moved through
 * time meanwhile and set back at the end.
 */
#include "export/MovingGif.h"

#include "composition/Composition.h"
#include "composition/Renderer.h"
#include "export/GifEncoder.h"
#include "platform/Cancellation.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Frames x pixels worth encoding at all: far beyond it the file could not
// stay under the size cap, and the work would take minutes.
constexpr std::int64_t kPixelBudget = 40'000'000;
constexpr std::int64_t kKeptFrameBytes = 64 * 1024 * 1024;

struct Plan {
    std::vector<std::int64_t> starts;
    std::vector<int> delays;
    QSize size;
    std::int64_t pixels() const { return std::int64_t(size.width()) * size.height() * std::int64_t(starts.size()); }
};

// Adds each dropped frame's delay to the frame before it, so the loop lasts as long as before:
// delays 10, 20, 30 become 30, 30. A last frame without a partner keeps its own delay.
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

}  // namespace

MovingGif encodeMovingGif(Composition& composition, QSize size, std::int64_t maxBytes) {
    MovingGif out;
    if (size.isEmpty()) return out;
    const Timeline timeline = composition.timeline();
    const std::int64_t shownBefore = composition.shownTime();
    const QSize canvas(Composition::kCanvasSide, Composition::kCanvasSide);

    Plan plan;
    plan.size = size;
    plan.starts = timeline.starts;
    for (int k = 0; k < timeline.frameCount(); ++k) plan.delays.push_back(static_cast<int>(timeline.delayMs(k)));

    QStringList notes;
    if (timeline.cut) {
        // A negative full length stands for a loop of over an hour, so no seconds are given.
        const QString whole = timeline.fullLoopMs < 0 ? u("超过一小时")
                                                      : u("%1 秒").arg(timeline.fullLoopMs / 1000.0, 0, 'f', 1);
        notes << u("动图的共同循环太长（%1），只保存了前 %2 帧（%3 秒）")
                     .arg(whole)
                     .arg(timeline.frameCount())
                     .arg(timeline.loopMs / 1000.0, 0, 'f', 1);
    }
    bool dropped = false;
    const QSize asked = size;

    // The encoder asks for each frame twice; frames are kept between the
    // two asks while they take little memory, else rendered again.
    std::vector<QImage> kept;
    auto render = [&](int k) {
        const auto i = static_cast<size_t>(k);
        // On the second ask the picture is moved out, which empties its slot.
        if (i < kept.size() && !kept[i].isNull()) return std::exchange(kept[i], QImage());
        // Given up: no frame, so the encoder stops.
        if (cancellation::requested()) return QImage();
        composition.showTime(plan.starts[i]);
        QImage frame = renderComposition(composition);
        if (plan.size != canvas) frame = frame.scaled(plan.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // At 4 bytes a pixel the limit is 16,777,216 pixels over all frames: at 500 x 500, 67
        // frames are kept, but with 68 none are.
        if (plan.pixels() * 4 <= kKeptFrameBytes) {
            kept.resize(plan.starts.size());
            kept[i] = frame;
        }
        return frame;
    };

    QByteArray bytes;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // First every second frame goes, then the size shrinks.
        if (plan.pixels() > kPixelBudget) {
            if (!dropped && plan.starts.size() > 2) {
                dropEverySecondFrame(plan);
                dropped = true;
                continue;
            }
            // 100 frames of 1000 x 1000 are 100 million pixels; dropping half leaves 50 million,
            // and the factor sqrt(40/50) then gives 894 x 894.
            plan.size = scaledBy(plan.size, std::sqrt(double(kPixelBudget) / double(plan.pixels())));
        }
        // Frames left from an earlier attempt may have another size or other start times.
        kept.clear();
        gifout::Animation a;
        a.width = plan.size.width();
        a.height = plan.size.height();
        a.frame = render;
        a.delaysMs = plan.delays;
        a.plays = timeline.plays;
        bytes = gifout::encode(a);
        if (bytes.isEmpty() || bytes.size() <= maxBytes) break;
        if (!dropped && plan.starts.size() > 2) {
            dropEverySecondFrame(plan);
            dropped = true;
        } else {
            // File size goes roughly with the area, hence the square root; 0.9 adds a margin. 20
            // MiB against a cap of 10 gives 0.636, so 500 becomes 318.
            plan.size = scaledBy(plan.size, std::sqrt(double(maxBytes) / double(bytes.size())) * 0.9);
        }
    }
    // If the last attempt was still over the cap, the result stays empty, as after a failed or
    // cancelled encode.
    if (!bytes.isEmpty() && bytes.size() <= maxBytes) {
        out.bytes = bytes;
        out.frames = static_cast<int>(plan.starts.size());
        out.size = plan.size;
        kept.clear();
        out.firstFrame = render(0);
        // A loop cut short by the timeline appears in the note but does not count here.
        out.cut = dropped || plan.size != asked;
        if (dropped || plan.size != asked) {
            QString how = u("动图超过 %1 MB，").arg(maxBytes / (1024 * 1024));
            if (dropped) how += u("去掉了一半的帧");
            if (dropped && plan.size != asked) how += u("，并");
            if (plan.size != asked) how += u("缩小到 %1 x %2").arg(plan.size.width()).arg(plan.size.height());
            notes << how;
        }
        out.note = notes.join(u("；"));
    }
    composition.showTime(shownBefore);
    return out;
}
