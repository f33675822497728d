/*
 * Turns QImages into WebP bytes in memory, through one path for still pictures and one for
 * animations. Both check the dimensions, fill a validated config, and copy each image into a
 * libwebp picture that frees itself. The still path collects the encoder's output through a memory
 * writer; the animation path feeds frames with running timestamps to the animation encoder and
 * assembles them at the end. Each failure yields an empty QByteArray, with no reason given.
 */
#include "export/WebpEncoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>

namespace webpout {

namespace {

// A picture libwebp owns for as long as this lives.
struct Picture {
    WebPPicture p;
    Picture() { WebPPictureInit(&p); }
    ~Picture() { WebPPictureFree(&p); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// QImage's unpremultiplied 32-bit pixels are B, G, R, A in memory on a
// little-endian machine, A, R, G, B on a big-endian one.
bool import(const QImage& source, WebPPicture& into) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    // Set before the import, which reads it to fill ARGB pixels rather than YUV planes and takes
    // the buffer's dimensions from width and height.
    into.use_argb = 1;
    into.width = image.width();
    into.height = image.height();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return WebPPictureImportBGRA(&into, image.constBits(), static_cast<int>(image.bytesPerLine())) != 0;
#else
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    return WebPPictureImportRGBA(&into, rgba.constBits(), static_cast<int>(rgba.bytesPerLine())) != 0;
#endif
}

bool configure(WebPConfig& config, int quality) {
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(std::clamp(quality, 0, 100)))) return false;
    return WebPValidateConfig(&config) != 0;
}

}  // namespace

QByteArray encodeStill(const QImage& picture, int quality) {
    if (picture.isNull() || picture.width() > WEBP_MAX_DIMENSION || picture.height() > WEBP_MAX_DIMENSION) return {};
    WebPConfig config;
    if (!configure(config, quality)) return {};
    Picture pic;
    if (!import(picture, pic.p)) return {};
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    // The encoder hands its output to this callback, so both fields must be set before WebPEncode
    // runs.
    pic.p.writer = WebPMemoryWrite;
    pic.p.custom_ptr = &writer;
    QByteArray out;
    if (WebPEncode(&config, &pic.p)) out = QByteArray(reinterpret_cast<const char*>(writer.mem), static_cast<qsizetype>(writer.size));
    // QByteArray has copied the bytes by now. Clearing also frees whatever a failed encode had
    // written.
    WebPMemoryWriterClear(&writer);
    return out;
}

QByteArray encodeAnimation(const Animation& a, int quality) {
    const int frames = static_cast<int>(a.delaysMs.size());
    if (frames < 1 || !a.frame || a.width < 1 || a.height < 1 || a.width > WEBP_MAX_DIMENSION ||
        a.height > WEBP_MAX_DIMENSION)
        return {};
    WebPConfig config;
    if (!configure(config, quality)) return {};
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) return {};
    options.anim_params.loop_count = std::max(0, a.plays);
    const auto deleteEncoder = [](WebPAnimEncoder* e) { WebPAnimEncoderDelete(e); };
    std::unique_ptr<WebPAnimEncoder, decltype(deleteEncoder)> encoder(WebPAnimEncoderNew(a.width, a.height, &options),
                                                                      deleteEncoder);
    if (!encoder) return {};
    int timestampMs = 0;
    for (int k = 0; k < frames; ++k) {
        QImage f = a.frame(k);
        // The encoder's canvas size is fixed at creation, so one odd-sized frame gives up the
        // whole animation.
        if (f.isNull() || f.size() != QSize(a.width, a.height)) return {};
        Picture pic;
        if (!import(f, pic.p)) return {};
        if (!WebPAnimEncoderAdd(encoder.get(), &pic.p, timestampMs, &config)) return {};
        // Timestamps are frame starts: delays of 100, 50 and 200 give 0, 100 and 150, and the
        // closing call gets 350. A negative delay counts as 0.
        timestampMs += std::max(0, a.delaysMs[static_cast<size_t>(k)]);
    }
    // The end of the last frame.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestampMs, nullptr)) return {};
    WebPData data;
    WebPDataInit(&data);
    QByteArray out;
    if (WebPAnimEncoderAssemble(encoder.get(), &data))
        out = QByteArray(reinterpret_cast<const char*>(data.bytes), static_cast<qsizetype>(data.size));
    WebPDataClear(&data);
    return out;
}

}  // namespace webpout
