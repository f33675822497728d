#include "export/GifEncoder.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace gifout {

namespace {

// Index 255 is the see-through one; the palette has the others.
constexpr int kTransparent = 255;
constexpr int kColours = 255;

// libimagequant splits its work over OpenMP threads, whose waiting spins:
// on this encoder's frames more threads cost several times the CPU for no
// shorter wall time, and a service or batch already runs a GIF per worker.
// So the quantiser runs on the calling thread alone; the count is the
// calling thread's own and is put back when done.
class OneQuantiserThread {
public:
    OneQuantiserThread() : before_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~OneQuantiserThread() { omp_set_num_threads(before_); }
    OneQuantiserThread(const OneQuantiserThread&) = delete;
    OneQuantiserThread& operator=(const OneQuantiserThread&) = delete;

private:
    int before_;
};

struct LiqAttr {
    liq_attr* p = liq_attr_create();
    ~LiqAttr() {
        if (p) liq_attr_destroy(p);
    }
};
struct LiqHistogram {
    liq_histogram* p = nullptr;
    ~LiqHistogram() {
        if (p) liq_histogram_destroy(p);
    }
};
struct LiqResult {
    liq_result* p = nullptr;
    ~LiqResult() {
        if (p) liq_result_destroy(p);
    }
};
struct LiqImage {
    liq_image* p = nullptr;
    ~LiqImage() {
        if (p) liq_image_destroy(p);
    }
};

// The frame as R, G, B, A bytes at the animation's size.
QImage rgbaFrame(const Animation& a, int k) {
    QImage f = a.frame ? a.frame(k) : QImage();
    if (f.isNull()) return {};
    if (f.size() != QSize(a.width, a.height)) f = f.scaled(a.width, a.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return f.convertToFormat(a.keepTransparency ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
}

struct Output {
    QByteArray bytes;
};

int writeBytes(GifFileType* file, const GifByteType* data, int n) {
    static_cast<Output*>(file->UserData)->bytes.append(reinterpret_cast<const char*>(data), n);
    return n;
}

// The rectangle around the pixels of `now` that differ from `before`
// (all of it without a frame before); empty when none differ.
QRect changedRect(const QImage& now, const QImage& before) {
    if (before.isNull()) return now.rect();
    int left = now.width(), top = now.height(), right = -1, bottom = -1;
    for (int y = 0; y < now.height(); ++y) {
        const auto* n = reinterpret_cast<const std::uint32_t*>(now.constScanLine(y));
        const auto* b = reinterpret_cast<const std::uint32_t*>(before.constScanLine(y));
        if (std::memcmp(n, b, static_cast<size_t>(now.width()) * 4) == 0) continue;
        int x0 = 0, x1 = now.width() - 1;
        while (n[x0] == b[x0]) ++x0;
        while (n[x1] == b[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Row pointers of `rect` within `frame`, for libimagequant.
std::vector<void*> rowsOf(QImage& frame, const QRect& rect) {
    std::vector<void*> rows(static_cast<size_t>(rect.height()));
    for (int y = 0; y < rect.height(); ++y) rows[static_cast<size_t>(y)] = frame.scanLine(rect.top() + y) + rect.left() * 4;
    return rows;
}

}  // namespace

QByteArray encode(const Animation& a) {
    const int frames = static_cast<int>(a.delaysMs.size());
    if (frames < 1 || a.width < 1 || a.height < 1 || a.width > 65535 || a.height > 65535) return {};
    const int w = a.width, h = a.height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);

    const OneQuantiserThread oneThread;
    LiqAttr attr;
    if (!attr.p) return {};
    liq_set_max_colors(attr.p, kColours);
    // Speed 5 is the fastest that still weighs its dithering by the picture's
    // edges: on a moving photo 2.6 dB closer to the truecolour frames than 8,
    // in a smaller file, at about twice the quantiser's time.
    liq_set_speed(attr.p, 5);
    LiqHistogram histogram;
    histogram.p = liq_histogram_create(attr.p);
    if (!histogram.p) return {};
    // One palette from every frame, each counted where it changes: what
    // stays is counted once, as it is stored once.
    std::vector<QRect> changed(static_cast<size_t>(frames));
    {
        QImage previous;
        for (int k = 0; k < frames; ++k) {
            QImage f = rgbaFrame(a, k);
            if (f.isNull()) return {};
            const QRect r = a.keepTransparency ? f.rect() : changedRect(f, previous);
            changed[static_cast<size_t>(k)] = r;
            if (!r.isEmpty()) {
                std::vector<void*> rows = rowsOf(f, r);
                LiqImage image;
                image.p = liq_image_create_rgba_rows(attr.p, rows.data(), r.width(), r.height(), 0);
                if (!image.p || liq_histogram_add_image(histogram.p, attr.p, image.p) != LIQ_OK) return {};
            }
            previous = std::move(f);
        }
    }
    LiqResult result;
    if (liq_histogram_quantize(histogram.p, attr.p, &result.p) != LIQ_OK) return {};
    liq_set_dithering_level(result.p, 1.0f);
    const liq_palette* palette = liq_get_palette(result.p);

    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (unsigned i = 0; i < palette->count && i < static_cast<unsigned>(kColours); ++i)
        colours[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours.data()),
                                                                    GifFreeMapObject);
    if (!map) return {};

    Output out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, writeBytes, &error);
    if (!file) return {};
    auto fail = [&] {
        EGifCloseFile(file, &error);
        return QByteArray();
    };
    EGifSetGifVersion(file, true);
    if (EGifPutScreenDesc(file, w, h, 8, 0, map.get()) != GIF_OK) return fail();
    if (frames > 1 && a.plays != 1) {
        // The repeat count after the first run: 0 for ever.
        const int repeats = a.plays <= 0 ? 0 : std::min(65535, a.plays - 1);
        const unsigned char loop[3] = {1, static_cast<unsigned char>(repeats & 0xFF), static_cast<unsigned char>(repeats >> 8)};
        if (EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") != GIF_OK || EGifPutExtensionBlock(file, 3, loop) != GIF_OK ||
            EGifPutExtensionTrailer(file) != GIF_OK)
            return fail();
    }

    QImage previous;                          // the truecolour frame before
    std::vector<std::uint8_t> shown(pixels);  // the indices a viewer shows now
    std::vector<std::uint8_t> mapped(pixels);
    std::vector<std::uint8_t> written(pixels);
    std::int64_t elapsedMs = 0;
    for (int k = 0; k < frames; ++k) {
        QImage f = rgbaFrame(a, k);
        if (f.isNull()) return fail();
        const QRect r = changed[static_cast<size_t>(k)];
        // Only the changed rectangle is remapped (dithered within itself);
        // of it, what a viewer would show the same is left see-through.
        int left = w, top = h, right = -1, bottom = -1;
        if (!r.isEmpty()) {
            std::vector<void*> rows = rowsOf(f, r);
            std::vector<unsigned char*> outRows(static_cast<size_t>(r.height()));
            for (int y = 0; y < r.height(); ++y) outRows[static_cast<size_t>(y)] = mapped.data() + static_cast<size_t>(y) * r.width();
            LiqImage image;
            image.p = liq_image_create_rgba_rows(attr.p, rows.data(), r.width(), r.height(), 0);
            if (!image.p || liq_write_remapped_image_rows(result.p, image.p, outRows.data()) != LIQ_OK) return fail();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const uchar* now = f.constScanLine(y);
                const auto* nowPx = reinterpret_cast<const std::uint32_t*>(now);
                const auto* before =
                    previous.isNull() ? nullptr : reinterpret_cast<const std::uint32_t*>(previous.constScanLine(y));
                const std::uint8_t* m = mapped.data() + static_cast<size_t>(y - r.top()) * r.width() - r.left();
                std::uint8_t* sh = shown.data() + static_cast<size_t>(y) * w;
                std::uint8_t* o = written.data() + static_cast<size_t>(y) * w;
                for (int x = r.left(); x <= r.right(); ++x) {
                    if (a.keepTransparency) {
                        o[x] = now[x * 4 + 3] < 128 ? kTransparent : m[x];
                    } else if (before && (nowPx[x] == before[x] || m[x] == sh[x])) {
                        o[x] = kTransparent;
                        continue;
                    } else {
                        o[x] = m[x];
                        sh[x] = m[x];
                    }
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = y;
                }
            }
        }
        if (right < 0) {  // nothing changed: one see-through pixel
            left = top = right = bottom = 0;
            written[0] = kTransparent;
        }

        // Delays in hundredths, rounded on the running time so none drifts.
        const std::int64_t startCs = (elapsedMs + 5) / 10;
        elapsedMs += std::max(0, a.delaysMs[static_cast<size_t>(k)]);
        const int delayCs = static_cast<int>(std::min<std::int64_t>(65535, (elapsedMs + 5) / 10 - startCs));
        GraphicsControlBlock gcb{a.keepTransparency ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT, false,
                                 frames > 1 ? delayCs : 0,
                                 previous.isNull() && !a.keepTransparency ? NO_TRANSPARENT_COLOR : kTransparent};
        GifByteType ext[4];
        const size_t extLength = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) != GIF_OK) return fail();
        const int cw = right - left + 1, ch = bottom - top + 1;
        if (EGifPutImageDesc(file, left, top, cw, ch, false, nullptr) != GIF_OK) return fail();
        for (int y = top; y <= bottom; ++y) {
            if (EGifPutLine(file, written.data() + static_cast<size_t>(y) * w + left, cw) != GIF_OK) return fail();
        }
        previous = std::move(f);
    }
    if (EGifCloseFile(file, &error) != GIF_OK) return {};
    return out.bytes;
}

QByteArray encode(const std::vector<QImage>& frames, const std::vector<int>& delaysMs, int plays) {
    if (frames.empty()) return {};
    Animation a;
    a.width = frames.front().width();
    a.height = frames.front().height();
    a.frame = [&frames](int k) { return frames[static_cast<size_t>(k)]; };
    a.delaysMs = delaysMs;
    a.delaysMs.resize(frames.size(), 100);
    a.plays = plays;
    return encode(a);
}

}  // namespace gifout
