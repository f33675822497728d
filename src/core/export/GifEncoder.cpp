#include "export/GifEncoder.h"

#include "export/GifLzw.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace gifout {

namespace {

// Index 255 is the see-through one; the palette has the others.
constexpr int kTransparent = 255;
constexpr int kColours = 255;
// Where the picture moves, the coder may write an index whose colour is
// this near the pixel's (squared distance over R, G and B: about 3 levels
// a channel) when that lengthens its strings: on a moving photo 9 % fewer
// bytes for 0.23 dB. Still pixels are never written differently.
constexpr int kNearEnough = 32;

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

// What may be written for one pixel instead of the index meant: `same`
// shows the same; where the picture moves, an index whose colour is near
// `rgb`, and see-through when what shows through is near it.
struct StandIn {
    std::array<std::uint8_t, 3> rgb;
    std::uint8_t same;
    bool mayBeNear, nearThrough;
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

    // What each index shows, for weighing the indices that may stand in.
    std::array<std::array<int, 3>, 256> rgb{};
    for (size_t i = 0; i < static_cast<size_t>(kColours); ++i)
        rgb[i] = {colours[i].Red, colours[i].Green, colours[i].Blue};
    auto distance = [&rgb](int index, const std::uint8_t* px) {
        const auto& c = rgb[static_cast<size_t>(index)];
        const int dr = px[0] - c[0], dg = px[1] - c[1], db = px[2] - c[2];
        return dr * dr + dg * dg + db * db;
    };

    QImage previous;                          // the truecolour frame before
    std::vector<std::uint8_t> shown(pixels);  // the indices a viewer shows now
    std::vector<std::uint8_t> mapped(pixels);
    // Of the rectangle written, pixel by pixel: the index meant, and what
    // may stand in for it.
    std::vector<std::uint8_t> wanted, taken, code;
    std::vector<StandIn> standIns;
    LzwCoder coder;
    std::int64_t elapsedMs = 0;
    for (int k = 0; k < frames; ++k) {
        QImage f = rgbaFrame(a, k);
        if (f.isNull()) return fail();
        const QRect r = changed[static_cast<size_t>(k)];
        // Only the changed rectangle is remapped (dithered within itself);
        // of it, what a viewer would show the same is left see-through.
        const bool seeThrough = a.keepTransparency || !previous.isNull();
        auto mappedAt = [&](int x, int y) {
            return mapped[static_cast<size_t>(y - r.top()) * r.width() + (x - r.left())];
        };
        auto stillAt = [&](int x, int y) {
            return !previous.isNull() && std::memcmp(f.constScanLine(y) + x * 4, previous.constScanLine(y) + x * 4, 4) == 0;
        };
        // Whether the pixel needs writing, or is left see-through.
        auto written = [&](int x, int y) {
            if (a.keepTransparency || previous.isNull()) return true;
            return !stillAt(x, y) && mappedAt(x, y) != shown[static_cast<size_t>(y) * w + x];
        };
        int left = w, top = h, right = -1, bottom = -1;
        if (!r.isEmpty()) {
            std::vector<void*> rows = rowsOf(f, r);
            std::vector<unsigned char*> outRows(static_cast<size_t>(r.height()));
            for (int y = 0; y < r.height(); ++y) outRows[static_cast<size_t>(y)] = mapped.data() + static_cast<size_t>(y) * r.width();
            LiqImage image;
            image.p = liq_image_create_rgba_rows(attr.p, rows.data(), r.width(), r.height(), 0);
            if (!image.p || liq_write_remapped_image_rows(result.p, image.p, outRows.data()) != LIQ_OK) return fail();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (written(x, y)) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = y;
                    }
        }
        const bool unchanged = right < 0;  // then one see-through pixel
        if (unchanged) left = top = right = bottom = 0;
        const int cw = right - left + 1, ch = bottom - top + 1;
        wanted.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch));
        standIns.resize(wanted.size());
        for (int y = top; y <= bottom; ++y) {
            const uchar* now = f.constScanLine(y);
            for (int x = left; x <= right; ++x) {
                const size_t i = static_cast<size_t>(y - top) * cw + (x - left);
                const uchar* px = now + x * 4;
                const std::uint8_t sh = shown[static_cast<size_t>(y) * w + x];
                StandIn& s = standIns[i];
                s.rgb = {px[0], px[1], px[2]};
                s.mayBeNear = false;
                s.nearThrough = false;
                if (unchanged) {
                    wanted[i] = s.same = kTransparent;
                } else if (a.keepTransparency) {
                    wanted[i] = s.same = px[3] < 128 ? kTransparent : mappedAt(x, y);
                    s.mayBeNear = px[3] >= 128;
                } else if (previous.isNull()) {
                    wanted[i] = s.same = mappedAt(x, y);
                    s.mayBeNear = true;
                } else {
                    const bool still = stillAt(x, y);
                    s.mayBeNear = !still;
                    s.nearThrough = !still && distance(sh, px) <= kNearEnough;
                    if (written(x, y)) {
                        wanted[i] = s.same = mappedAt(x, y);
                    } else {
                        wanted[i] = kTransparent;
                        s.same = sh;
                    }
                }
            }
        }
        coder.code(
            wanted.data(), wanted.size(),
            [&](size_t i, int symbol) {
                const StandIn& s = standIns[i];
                if (symbol == s.same) return 0;
                if (!s.mayBeNear) return -1;
                if (symbol == kTransparent) return s.nearThrough ? 1 : -1;
                const int d = distance(symbol, s.rgb.data());
                const bool fits =
                    d <= kNearEnough || (wanted[i] != kTransparent && d <= distance(wanted[i], s.rgb.data()));
                return fits ? d + 1 : -1;
            },
            taken, code);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const std::uint8_t t = taken[static_cast<size_t>(y - top) * cw + (x - left)];
                if (t != kTransparent) shown[static_cast<size_t>(y) * w + x] = t;
            }

        // Delays in hundredths, rounded on the running time so none drifts.
        const std::int64_t startCs = (elapsedMs + 5) / 10;
        elapsedMs += std::max(0, a.delaysMs[static_cast<size_t>(k)]);
        const int delayCs = static_cast<int>(std::min<std::int64_t>(65535, (elapsedMs + 5) / 10 - startCs));
        GraphicsControlBlock gcb{a.keepTransparency ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT, false,
                                 frames > 1 ? delayCs : 0, seeThrough ? kTransparent : NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        const size_t extLength = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extLength), ext) != GIF_OK) return fail();
        if (EGifPutImageDesc(file, left, top, cw, ch, false, nullptr) != GIF_OK) return fail();
        // The codes go out in sub-blocks of at most 255 bytes, each after its length.
        GifByteType block[256];
        for (size_t at = 0; at < code.size(); at += 255) {
            const size_t n = std::min<size_t>(255, code.size() - at);
            block[0] = static_cast<GifByteType>(n);
            std::memcpy(block + 1, code.data() + at, n);
            if ((at == 0 ? EGifPutCode(file, 8, block) : EGifPutCodeNext(file, block)) != GIF_OK) return fail();
        }
        if (EGifPutCodeNext(file, nullptr) != GIF_OK) return fail();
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
