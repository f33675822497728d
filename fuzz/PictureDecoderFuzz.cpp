// libFuzzer entry for the picture decoder. Built and run by
// scripts/fuzz-decoder, not by the normal build.
#include "platform/GifDecoder.h"
#include "platform/PictureDecoder.h"

#include <QCoreApplication>
#include <QImageReader>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's readers find their plugins through the application object.
    static QCoreApplication app(*argc, *argv);
    QImageReader::setAllocationLimit(256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QImage image = decodePicture(bytes);
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied) __builtin_trap();
    // The header and its EXIF orientation, and the JPEG scaled while decoded.
    const PictureHeader header = readPictureHeader(bytes);
    if (header.orientation < 1 || header.orientation > 8) __builtin_trap();
    const QImage half = decodePictureScaledDown(bytes, 2);
    if (!half.isNull() && half.format() != QImage::Format_ARGB32_Premultiplied) __builtin_trap();
    // Every frame of a moving picture, each the first frame's size.
    if (gif::isGif(bytes)) {
        const gif::Decoded d = gif::decode(bytes);
        if (d.frames.size() != d.delaysMs.size()) __builtin_trap();
        for (const QImage& f : d.frames)
            if (f.size() != d.frames.front().size()) __builtin_trap();
    }
    return 0;
}
