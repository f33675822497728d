#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The formats pictures are written in, one encoder entry each. Everything
// that writes a picture (the window's save, the composer, its batch mode
// and its service) chooses its encoder here, by a format's name, by an
// output name's extension or by the kind of picture saved. A new format is
// one entry of the table (OutputFormats.cpp) and its name below.
enum class OutputFormat { Jpeg, Png, Gif, Webp };

struct EncodeOptions {
    int quality = 75;             // JPEG and WebP, 1-100 (libjpeg's default)
    bool optimizeCoding = false;  // JPEG's optimised Huffman tables
};

// The frames of a moving picture, all at one size.
struct FrameSequence {
    QSize size;
    // Frame k at `size`, asked for in order (an encoder may ask twice).
    std::function<QImage(int frame)> frame;
    std::vector<int> delaysMs;  // one per frame
    int plays = 0;              // 0 for ever
};

struct OutputEncoder {
    OutputFormat format;
    QString name;            // as --format and a scene's "format" give it
    QStringList extensions;  // of file names in this format, the usual one first; each also names it
    const char* mimeType;
    // Empty bytes when the picture cannot be encoded.
    std::function<QByteArray(const QImage& picture, const EncodeOptions& options)> still;
    // For a format that moves; empty for one that shows a moving picture's
    // first frame alone.
    std::function<QByteArray(const FrameSequence& frames, const EncodeOptions& options)> moving;
    // How often `moving` asks for each frame (for the progress shown).
    int passes = 1;
    // What the encoder takes in memory beyond the picture it is handed, as
    // measured (peak RSS at 400, 1024 and 2048): bytes a pixel for a still,
    // bytes a frame pixel for a moving picture, and fixed tables.
    struct WorkingMemory {
        int stillBytesPerPixel = 0;
        int movingBytesPerPixel = 0;
        qint64 tableBytes = 0;
    } memory;
};

// Every entry, in the order the formats are listed to the user.
const std::vector<OutputEncoder>& outputEncoders();
const OutputEncoder& encoderFor(OutputFormat format);
// The entry a name or an extension names (case ignored), or null.
const OutputEncoder* encoderNamed(const QString& name);

// The formats for messages: "jpeg, png, gif or webp", and with their
// extensions, "jpeg (.jpg, .jpeg), png (.png), ...".
QString outputFormatNames();
QString outputFormatList();

// The format of an output: the one asked for, else the one the name's
// extension names, else JPEG for a name without an extension (or none).
// Nothing, and `error` naming the formats, for a name whose extension
// names no format: its bytes would lie about what they are.
std::optional<OutputFormat> outputFormatFor(std::optional<OutputFormat> asked, const QString& outputName,
                                            QString& error);
