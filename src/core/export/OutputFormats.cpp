/*
 * Holds the table that ties each output format to its names, MIME type, encoders and memory cost,
 * and the lookups over it. Callers turn a request or a file name into a format with
 * outputFormatFor, fetch its entry with encoderFor, and call the entry's still or moving function.
 * The small functions at the top adapt the separate encoders to those two signatures. The messages
 * are built from the same table, so a new entry shows up in them too.
 */
#include "export/OutputFormats.h"

#include "export/GifEncoder.h"
#include "export/JpegEncoder.h"
#include "export/WebpEncoder.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

namespace {

QByteArray png(const QImage& picture, const EncodeOptions&) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write may leave partial data in the buffer; clearing it keeps the rule that empty
    // bytes mean failure.
    if (!writer.write(picture)) bytes.clear();
    return bytes;
}

QByteArray movingGif(const FrameSequence& frames, const EncodeOptions&) {
    gifout::Animation a;
    a.width = frames.size.width();
    a.height = frames.size.height();
    a.frame = frames.frame;
    a.delaysMs = frames.delaysMs;
    a.plays = frames.plays;
    return gifout::encode(a);
}

// Unlike movingGif, passes the quality on.
QByteArray movingWebp(const FrameSequence& frames, const EncodeOptions& options) {
    webpout::Animation a;
    a.width = frames.size.width();
    a.height = frames.size.height();
    a.frame = frames.frame;
    a.delaysMs = frames.delaysMs;
    a.plays = frames.plays;
    return webpout::encodeAnimation(a, options.quality);
}

}  // namespace

const std::vector<OutputEncoder>& outputEncoders() {
    // Built on first use and never changed, so references and pointers to entries stay valid. The
    // last braces hold bytes per still pixel, bytes per moving frame pixel and fixed bytes: a 1024
    // x 1024 GIF still counts 25 * 1048576 + 2097152 = 28311552.
    static const std::vector<OutputEncoder> table = {
        // JPEG and PNG encode row by row: no working memory to speak of.
        {OutputFormat::Jpeg, QStringLiteral("jpeg"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}, "image/jpeg",
         [](const QImage& p, const EncodeOptions& o) { return jpeg::encode(p, {o.quality, o.optimizeCoding, 0}); },
         nullptr, 1, {}},
        {OutputFormat::Png, QStringLiteral("png"), {QStringLiteral("png")}, "image/png", png, nullptr, 1, {}},
        // The quantiser's copy, the remapped indices and the dithering rows;
        // for each frame its indices and error rows; the coder's tables.
        {OutputFormat::Gif, QStringLiteral("gif"), {QStringLiteral("gif")}, "image/gif",
         [](const QImage& p, const EncodeOptions&) { return gifout::encode({p}, {0}, 0); }, movingGif, 2,
         {25, 18, 2 * 1024 * 1024}},
        // Its own ARGB copy and YUV planes; for each frame the same.
        {OutputFormat::Webp, QStringLiteral("webp"), {QStringLiteral("webp")}, "image/webp",
         [](const QImage& p, const EncodeOptions& o) { return webpout::encodeStill(p, o.quality); }, movingWebp, 1,
         {11, 18, 0}},
    };
    return table;
}

const OutputEncoder& encoderFor(OutputFormat format) {
    for (const OutputEncoder& e : outputEncoders())
        if (e.format == format) return e;
    // A format without an entry falls back to the first one, JPEG, so the order of the table
    // matters here.
    return outputEncoders().front();
}

const OutputEncoder* encoderNamed(const QString& name) {
    for (const OutputEncoder& e : outputEncoders()) {
        if (name.compare(e.name, Qt::CaseInsensitive) == 0) return &e;
        for (const QString& extension : e.extensions)
            if (name.compare(extension, Qt::CaseInsensitive) == 0) return &e;
    }
    return nullptr;
}

QString outputFormatNames() {
    QStringList names;
    for (const OutputEncoder& e : outputEncoders()) names << e.name;
    // Needs at least one entry, as takeLast must not be called on an empty list.
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString outputFormatList() {
    QStringList entries;
    for (const OutputEncoder& e : outputEncoders())
        entries << QStringLiteral("%1 (.%2)").arg(e.name, e.extensions.join(QStringLiteral(", .")));
    return entries.join(QStringLiteral(", "));
}

std::optional<OutputFormat> outputFormatFor(std::optional<OutputFormat> asked, const QString& outputName,
                                            QString& error) {
    // An explicit format wins without a look at the name: Png asked for with "a.jpg" stays Png.
    if (asked) return asked;
    // Only what follows the last dot counts: "a.b.GIF" gives "GIF", which encoderNamed matches
    // whatever its case.
    const QString extension = QFileInfo(outputName).suffix();
    if (extension.isEmpty()) return OutputFormat::Jpeg;
    if (const OutputEncoder* e = encoderNamed(extension)) return e->format;
    // One arg call fills all three places at once, so a "%2" inside the file name is not itself
    // replaced.
    error = QStringLiteral("\"%1\": .%2 names no picture format; the formats are %3")
                .arg(outputName, extension, outputFormatList());
    return std::nullopt;
}
