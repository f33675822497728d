/*
 * Encodes a list of frame descriptions into the bytes of one GIF file, held in memory. The writer
 * turns each palette into a giflib colour map, then emits the header, the optional loop block and,
 * per frame, a control extension, an image descriptor and the pixel lines. giflib hands its output
 * to a callback that appends to the result, which is complete only once the encoder has been
 * closed.
 */
#pragma once

// Small GIF files written frame by frame with giflib's own encoder, so that
// a test states each frame's place, palette, transparency, disposal and
// interlacing exactly. Header-only: the suites that use it link giflib
// through the platform library.

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace testutil {

struct GifFrame {
    QRect rect;                    // on the logical screen
    std::vector<std::uint8_t> pixels;  // rect.width() x rect.height() indices, rows top to bottom
    std::vector<QRgb> localPalette;    // empty: the global one
    int transparent = -1;
    int disposal = 0;  // 0 unspecified, 1 keep, 2 background, 3 previous
    int delayCs = 10;
    bool interlace = false;

    // The whole of `rect` in one palette index.
    static GifFrame filled(QRect rect, std::uint8_t index) {
        // The other fields keep their defaults: global palette, no transparent index, 10
        // hundredths of a second, not interlaced.
        GifFrame f;
        f.rect = rect;
        f.pixels.assign(static_cast<size_t>(rect.width()) * static_cast<size_t>(rect.height()), index);
        return f;
    }
};

inline ColorMapObject* gifPalette(const std::vector<QRgb>& colours) {
    // giflib accepts only a power of two as the map's size, so the list is padded with black: 3
    // colours give 4 entries, 5 give 8.
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    std::vector<GifColorType> entries(static_cast<size_t>(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i)
        entries[i] = GifColorType{static_cast<GifByteType>(qRed(colours[i])), static_cast<GifByteType>(qGreen(colours[i])),
                                  static_cast<GifByteType>(qBlue(colours[i]))};
    // giflib copies the entries; the caller owns the returned map and frees it.
    return GifMakeMapObject(size, entries.data());
}

// `loopRepeats` < 0 writes no loop block.
inline QByteArray writeGif(int width, int height, const std::vector<QRgb>& palette, const std::vector<GifFrame>& frames,
                           int loopRepeats = 0) {
    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out,
                                [](GifFileType* g, const GifByteType* data, int n) {
                                    static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
                                    return n;
                                },
                                &error);
    if (!gif) return {};
    // Must precede the screen descriptor, which writes the version into the header; extensions
    // belong to GIF89a.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = gifPalette(palette);
    EGifPutScreenDesc(gif, width, height, 8, 0, global);
    // The encoder has made its own copy by now.
    GifFreeMapObject(global);
    if (loopRepeats >= 0) {
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        // Sub-block id 1, then the count with its low byte first: 300 becomes 44, 1. A count of 0
        // loops forever.
        const unsigned char loop[3] = {1, static_cast<unsigned char>(loopRepeats & 0xFF),
                                       static_cast<unsigned char>(loopRepeats >> 8)};
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const GifFrame& f : frames) {
        // A control extension applies to the image that follows it, so it goes out before the
        // descriptor.
        GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent};
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        ColorMapObject* local = f.localPalette.empty() ? nullptr : gifPalette(f.localPalette);
        EGifPutImageDesc(gif, f.rect.x(), f.rect.y(), f.rect.width(), f.rect.height(), f.interlace, local);
        if (local) GifFreeMapObject(local);
        const int w = f.rect.width(), h = f.rect.height();
        std::vector<int> order;
        if (f.interlace) {
            // The interlace flag only marks the file; the rows must be supplied in pass order.
            // Eight rows go out as 0, 4, 2, 6, 1, 3, 5, 7.
            for (int start : {0, 4, 2, 1})
                for (int y = start; y < h; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(y);
        } else {
            for (int y = 0; y < h; ++y) order.push_back(y);
        }
        // EGifPutLine needs a writable buffer, so each row is copied out of the const frame.
        std::vector<GifPixelType> line(static_cast<size_t>(w));
        for (int y : order) {
            for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = f.pixels[static_cast<size_t>(y * w + x)];
            EGifPutLine(gif, line.data(), w);
        }
    }
    EGifCloseFile(gif, &error);
    return out;
}

}  // namespace testutil
