/*
 * Decodes picture bytes through QImageReader into premultiplied ARGB.
 */
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QImageReader>

QImage decodePicture(const QByteArray& bytes) {
    if (bytes.size() < 3) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // In megabytes: a picture that needs more fails to read and gives a null image.
    reader.setAllocationLimit(256);
    QImage img = reader.read();
    if (img.isNull()) return {};
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
