#pragma once

#include <QByteArray>
#include <QImage>

#include "export/BmpImage.h"

namespace jpeg {

struct Options {
    int quality = 75;             // libjpeg's own default
    bool optimizeCoding = false;  // optimised Huffman tables
    int smoothing = 0;            // 0-100
};

// Encodes in memory with libjpeg-turbo (baseline, the library's defaults
// otherwise). An empty byte string when the encoder fails.
QByteArray encode(const QImage& picture, const Options& options = {});
// The same, reading the rows of an uncompressed BMP in place.
QByteArray encode(const bmp::RowView& rows, const Options& options = {});

}  // namespace jpeg
