// libFuzzer entry for the picture decoder. Built and run by
// scripts/fuzz-decoder, not by the normal build.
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
    const QImage image = decodePicture(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied) __builtin_trap();
    return 0;
}
