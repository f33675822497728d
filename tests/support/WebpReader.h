/*
 * Decodes WebP bytes into a plain record of canvas size, loop count, delays and pictures that a
 * test can compare. Bytes the decoder rejects leave the record at its defaults, with no frames and
 * loops at -1.
 */
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

// WebP read back with libwebp itself (its demuxing decoder, which reads a
// still as an animation of one frame). Tests that include this link
// libwebpdemux.
namespace testutil {

struct WebpRead {
    QSize size;
    int frames = 0;
    int loops = -1;
    std::vector<int> delaysMs;
    QImage first;
    std::vector<QImage> pictures;  // every frame, when asked for
};
inline WebpRead readWebp(const QByteArray& bytes, bool everyFrame = false) {
    WebpRead r;
    WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // On a little-endian machine this byte order is that of QImage::Format_ARGB32.
    options.color_mode = MODE_BGRA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return r;
    WebPAnimInfo info;
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        r.size = QSize(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height));
        r.loops = static_cast<int>(info.loop_count);
        int before = 0;
        while (WebPAnimDecoderHasMoreFrames(decoder)) {
            uint8_t* pixels = nullptr;
            int timestamp = 0;
            if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) break;
            if (r.frames++ == 0 || everyFrame) {
                // The decoder owns `pixels` and reuses it for the next frame, so the picture must
                // be a deep copy.
                const QImage frame = QImage(pixels, r.size.width(), r.size.height(), QImage::Format_ARGB32).copy();
                if (r.frames == 1) r.first = frame;
                if (everyFrame) r.pictures.push_back(frame);
            }
            // Timestamps are the frames' end times: ends at 100 and 250 ms give delays of 100 and
            // 150.
            r.delaysMs.push_back(timestamp - before);
            before = timestamp;
        }
    }
    WebPAnimDecoderDelete(decoder);
    return r;
}

}  // namespace testutil
