#include "platform/PictureDecoder.h"

#include "platform/Cancellation.h"
#include "platform/GifDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Declared PNG chunk lengths above this are refused outright (the pixel data
// may exceed it when the picture's size calls for it); the count caps the
// chunks libpng keeps.
constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;
constexpr png_uint_32 kMaxChunks = 64;
// Rows of a PNG decoded between two looks at whether the work was given up:
// at the widest picture the limits allow, some milliseconds of work.
constexpr png_uint_32 kPngRowsBetweenChecks = 16;

PictureProblem sizeProblem(std::uint64_t width, std::uint64_t height) {
    if (width < 1 || height < 1) return PictureProblem::Damaged;
    if (width > std::uint64_t(kMaxPictureSide) || height > std::uint64_t(kMaxPictureSide))
        return PictureProblem::SideTooLong;
    if (width * height > std::uint64_t(kMaxPicturePixels)) return PictureProblem::TooManyPixels;
    return PictureProblem::None;
}

enum class Kind { Unknown, Png, Jpeg, Bmp, Gif, Ico, Cur };

Kind sniff(const QByteArray& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype n = b.size();
    static const unsigned char pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(p, pngSig, 8) == 0) return Kind::Png;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Kind::Jpeg;
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return Kind::Bmp;
    if (n >= 6 && std::memcmp(p, "GIF8", 4) == 0) return Kind::Gif;
    if (n >= 6 && p[0] == 0 && p[1] == 0 && p[3] == 0 && (p[4] | p[5]) != 0) {
        if (p[2] == 1) return Kind::Ico;
        if (p[2] == 2) return Kind::Cur;
    }
    return Kind::Unknown;
}

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// ---- PNG ----------------------------------------------------------------

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > src->size - src->pos) {
        *static_cast<PictureProblem*>(png_get_error_ptr(png)) = PictureProblem::Truncated;
        png_error(png, "truncated");
    }
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Everything with a destructor lives in the caller, outside the frame that
// longjmps, so an error skips no C++ clean-up. `problem` is set before a
// longjmp that has a reason of its own; any other error is damage.
bool readPng(const QByteArray& bytes, QImage& image, std::vector<png_bytep>& rows, PictureProblem& problem) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &problem, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngSource src{reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()), 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, pngRead);
    // Rejects a lying header inside png_read_info, before anything is sized
    // (the header was measured against the limits before, for the reason).
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    // Only the pixels, the palette and tRNS matter here. Every other chunk is
    // skipped unread, so a chunk that declares gigabytes costs nothing; the
    // chunk limits back this up for whatever libpng still buffers.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxChunks);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if ((problem = sizeProblem(width, height)) != PictureProblem::None) png_error(png, "too large");

    png_set_expand(png);  // palette, low-bit grey and tRNS to 8-bit channels
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);  // QImage's 32-bit pixels are B, G, R, A in memory here
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#else
    png_set_swap_alpha(png);
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
#endif
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) png_error(png, "unexpected layout");

    // Rows arrive unpremultiplied; the buffer is relabelled and converted in
    // place afterwards, so a reused buffer keeps the premultiplied format.
    if (image.width() != static_cast<int>(width) || image.height() != static_cast<int>(height) ||
        image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        problem = PictureProblem::OutOfMemory;
        png_error(png, "out of memory");
    }
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.scanLine(static_cast<int>(y));
    // Row by row (each pass of an interlaced one over every row), looking
    // between rows whether the work was given up: a large picture frees its
    // thread soon after its request was answered.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (y % kPngRowsBetweenChecks == 0 && cancellation::requested()) png_error(png, "given up");
            png_read_row(png, rows[y], nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The size in a PNG's IHDR, the first chunk (width and height at 16 and 20);
// invalid when there is none.
QSize pngStoredSize(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (bytes.size() < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return {};
    const std::uint32_t w = be32(p + 16), h = be32(p + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return {};
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

DecodedPicture decodePng(const QByteArray& bytes, QImage& image) {
    // Measured first, so that a size libpng's own limits would refuse is
    // refused for the limit it passes.
    if (const QSize stored = pngStoredSize(bytes); stored.isValid()) {
        if (const PictureProblem p = pictureSizeProblem(stored); p != PictureProblem::None) return {QImage(), p};
    }
    std::vector<png_bytep> rows;
    PictureProblem problem = PictureProblem::None;
    if (!readPng(bytes, image, rows, problem)) {
        image = QImage();
        return {QImage(), problem == PictureProblem::None ? PictureProblem::Damaged : problem};
    }
    image.reinterpretAsFormat(QImage::Format_ARGB32);
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return {image, PictureProblem::None};
}

// ---- JPEG ---------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    PictureProblem problem = PictureProblem::None;  // a reason of its own, else damage
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (errors->problem == PictureProblem::None && cinfo->err->msg_code == JERR_OUT_OF_MEMORY)
        errors->problem = PictureProblem::OutOfMemory;
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about corrupt data (a lying header, premature end of
// data): treated as fatal, so damaged files give no picture.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (errors->problem == PictureProblem::None && cinfo->err->msg_code == JWRN_JPEG_EOF)
        errors->problem = PictureProblem::Truncated;
    std::longjmp(errors->jump, 1);
}

void jpegOutputMessage(j_common_ptr) {}

// Looked at by libjpeg between rows and scans: too many scans, or work
// given up, end the decoding through the error jump.
void jpegProgress(j_common_ptr cinfo) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (d->input_scan_number > kMaxJpegScans) {
        errors->problem = PictureProblem::TooManyScans;
        std::longjmp(errors->jump, 1);
    }
    if (cancellation::requested()) std::longjmp(errors->jump, 1);
}

// Errors and corrupt-data warnings jump back to the caller's setjmp; nothing
// is printed.
jpeg_error_mgr* strictErrors(JpegErrors& errors) {
    jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegErrorExit;
    errors.mgr.emit_message = jpegEmitMessage;
    errors.mgr.output_message = jpegOutputMessage;
    return &errors.mgr;
}

// How a JPEG is decoded: whole, or scaled by libjpeg while it decodes (far
// faster than decoding whole and scaling afterwards).
struct JpegScale {
    int minSide = 0;       // the smallest 1/8, 1/4 or 1/2 whose longer side is still this long
    int denominator = 1;   // else exactly 1/1, 1/2, 1/4 or 1/8
    int eighths = 0;       // or eighths/8 (1 to 8) when given
    // The brightness alone (Format_Grayscale8): the colour is never decoded.
    bool grey = false;
};

// Adobe's CMYK JPEGs store the inks inverted; others store them as they are.
void cmykRowToBgra(unsigned char* row, unsigned width, bool inverted) {
    for (unsigned x = 0; x < width; ++x) {
        unsigned char* p = row + 4 * x;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const auto channel = [k](unsigned v) { return static_cast<unsigned char>((v * k + 127) / 255); };
        const unsigned char r = channel(c), g = channel(m), b = channel(y);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
#else
        p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
#endif
    }
}

PictureProblem readJpeg(const QByteArray& bytes, QImage& image, JpegScale scale = {}) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = strictErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        image = QImage();
        return errors.problem == PictureProblem::None ? PictureProblem::Damaged : errors.problem;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The header is read; nothing of the picture's size is allocated yet.
    // The stored size is what is bounded, whatever the scale: a progressive
    // JPEG holds all of its coefficients while it decodes.
    errors.problem = sizeProblem(cinfo.image_width, cinfo.image_height);
    if (errors.problem != PictureProblem::None) std::longjmp(errors.jump, 1);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale.denominator);
    if (scale.minSide > 0) {
        const unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
        for (unsigned denom : {8u, 4u, 2u}) {
            if (longer / denom >= static_cast<unsigned>(scale.minSide)) {
                cinfo.scale_denom = denom;
                break;
            }
        }
    }
    if (scale.eighths >= 1 && scale.eighths <= 8) {
        cinfo.scale_num = static_cast<unsigned>(scale.eighths);
        cinfo.scale_denom = 8;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg gives no grey of inks.
    if (scale.grey && cmyk) std::longjmp(errors.jump, 1);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
    if (scale.grey) cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_calc_output_dimensions(&cinfo);
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != (scale.grey ? 1 : 4)) std::longjmp(errors.jump, 1);
    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                   scale.grey ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        errors.problem = PictureProblem::OutOfMemory;
        std::longjmp(errors.jump, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(cinfo.output_scanline));
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) std::longjmp(errors.jump, 1);
        if (cmyk) cmykRowToBgra(row, cinfo.output_width, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return PictureProblem::None;
}

DecodedPicture decodeJpeg(const QByteArray& bytes, JpegScale scale = {}) {
    DecodedPicture out;
    out.problem = readJpeg(bytes, out.image, scale);
    return out;
}

// The orientation tag (0x0112) of an EXIF block: "Exif\0\0", then a TIFF
// header and its first directory. 1 when there is none or it is damaged.
int exifOrientation(const unsigned char* p, size_t n) {
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return 1;
    p += 6;
    n -= 6;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
    const auto u16 = [&](size_t at) -> unsigned {
        return little ? p[at] | p[at + 1] << 8 : p[at] << 8 | p[at + 1];
    };
    const auto u32 = [&](size_t at) -> std::uint32_t {
        return little ? le32(p + at) : std::uint32_t(p[at]) << 24 | std::uint32_t(p[at + 1]) << 16 |
                                           std::uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    const std::uint32_t ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const unsigned count = u16(ifd);
    for (unsigned k = 0; k < count; ++k) {
        const size_t entry = ifd + 2 + 12 * size_t(k);
        if (entry + 12 > n) return 1;
        if (u16(entry) != 0x0112) continue;
        const unsigned value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

PictureHeader readJpegHeader(const QByteArray& bytes) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = strictErrors(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    PictureHeader header;
    header.size = QSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        header.orientation = exifOrientation(m->data, m->data_length);
        if (header.orientation != 1) break;
    }
    jpeg_destroy_decompress(&cinfo);
    return header;
}

// ---- BMP ----------------------------------------------------------------


DecodedPicture decodeThroughQt(const QByteArray& bytes, const char* format);

// Uncompressed 24- and 32-bit BMP, the layouts the program writes itself
// (bottom-up and top-down). The fourth byte of a 32-bit pixel is unused in
// this layout, so the picture is opaque. Other BMP layouts go to Qt's reader.
DecodedPicture decodeBmp(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::uint64_t n = static_cast<std::uint64_t>(bytes.size());
    if (n < 14 + 40) return decodeThroughQt(bytes, "bmp");
    const std::uint32_t offset = le32(p + 10);
    const std::uint32_t headerSize = le32(p + 14);
    if (headerSize < 40) return decodeThroughQt(bytes, "bmp");
    const auto width = static_cast<std::int32_t>(le32(p + 18));
    const auto rawHeight = static_cast<std::int32_t>(le32(p + 22));
    const std::uint16_t bits = le16(p + 28);
    const std::uint32_t compression = le32(p + 30);
    if (compression != 0 || (bits != 24 && bits != 32)) return decodeThroughQt(bytes, "bmp");

    const bool topDown = rawHeight < 0;
    const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
    if (width <= 0) return {QImage(), PictureProblem::Damaged};
    if (const PictureProblem p = sizeProblem(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
        p != PictureProblem::None)
        return {QImage(), p};
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    if (offset < 14 + headerSize || offset > n) return {QImage(), PictureProblem::Damaged};
    if (stride * static_cast<std::uint64_t>(height) > n - offset) return {QImage(), PictureProblem::Truncated};

    QImage image(width, static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {QImage(), PictureProblem::OutOfMemory};
    const int bytesPerPixel = bits / 8;
    for (int row = 0; row < height; ++row) {
        const int y = topDown ? row : static_cast<int>(height) - 1 - row;
        const unsigned char* src = p + offset + stride * static_cast<std::uint64_t>(row);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, src += bytesPerPixel) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return {image, PictureProblem::None};
}

// ---- ICO, CUR and other BMP layouts ----------------------------------

DecodedPicture decodeThroughQt(const QByteArray& bytes, const char* format) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {QImage(), PictureProblem::Damaged};
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    // The reader's own allocation limit (set once at start) backs this up for
    // formats whose size is only known while decoding.
    const QSize size = reader.size();
    if (size.isValid()) {
        const PictureProblem p = pictureSizeProblem(size);
        if (p != PictureProblem::None) return {QImage(), p};
    }
    QImage image = reader.read();
    if (image.isNull()) return {QImage(), PictureProblem::Damaged};
    if (const PictureProblem p = pictureSizeProblem(image.size()); p != PictureProblem::None) return {QImage(), p};
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return {image, PictureProblem::None};
}

// The first frame of a GIF, refused for what its structure says.
DecodedPicture decodeGif(const QByteArray& bytes) {
    gif::Decoded d = gif::decode(bytes, true);
    if (d.frames.empty()) return {QImage(), d.problem == PictureProblem::None ? PictureProblem::Damaged : d.problem};
    return {d.frames.front(), PictureProblem::None};
}

DecodedPicture decodeChecked(const QByteArray& bytes, Kind kind, QImage& scratch) {
    switch (kind) {
        case Kind::Png: return decodePng(bytes, scratch);
        case Kind::Jpeg: return decodeJpeg(bytes);
        case Kind::Bmp: return decodeBmp(bytes);
        case Kind::Gif: return decodeGif(bytes);  // a moving picture stands here for its first frame
        case Kind::Ico: return decodeThroughQt(bytes, "ico");
        case Kind::Cur: return decodeThroughQt(bytes, "cur");
        case Kind::Unknown: break;
    }
    return {QImage(), PictureProblem::NotAPicture};
}

}  // namespace

PictureProblem pictureSizeProblem(QSize size) {
    if (size.width() < 1 || size.height() < 1) return PictureProblem::Damaged;
    return sizeProblem(static_cast<std::uint64_t>(size.width()), static_cast<std::uint64_t>(size.height()));
}

QString pictureProblemText(PictureProblem problem) {
    switch (problem) {
        case PictureProblem::None: return {};
        case PictureProblem::NotAPicture: return QStringLiteral("not a picture (PNG, JPEG, BMP or GIF)");
        case PictureProblem::TooManyBytes:
            return QStringLiteral("the file is larger than %1 MB").arg(megabytesOf(kMaxPictureFileBytes));
        case PictureProblem::TooManyPixels:
            return QStringLiteral("the picture has more than %1 megapixels").arg(kMaxPicturePixels / 1'000'000);
        case PictureProblem::SideTooLong:
            return QStringLiteral("a side of the picture is longer than %1 pixels").arg(kMaxPictureSide);
        case PictureProblem::TooManyFrames:
            return QStringLiteral("the moving picture has more than %1 frames").arg(kMaxMovingFrames);
        case PictureProblem::TooManyMovingPixels:
            return QStringLiteral("the moving picture has more than %1 megapixels over all its frames")
                .arg(kMaxMovingPixels / 1'000'000);
        case PictureProblem::TooManyScans:
            return QStringLiteral("the JPEG has too many scans (more than %1)").arg(kMaxJpegScans);
        case PictureProblem::Truncated: return QStringLiteral("the picture is cut short (the file is incomplete)");
        case PictureProblem::Damaged: return QStringLiteral("the picture is damaged and cannot be decoded");
        case PictureProblem::OutOfMemory: return QStringLiteral("there is no memory for the picture");
        case PictureProblem::Unreadable: return QStringLiteral("the file cannot be read");
    }
    return {};
}

QString pictureProblemTextZh(PictureProblem problem) {
    const auto u = [](const char* s) { return QString::fromUtf8(s); };
    switch (problem) {
        case PictureProblem::None: return {};
        case PictureProblem::NotAPicture: return u("不是图片");
        case PictureProblem::TooManyBytes: return u("图片太大：文件超过 %1 MB").arg(megabytesOf(kMaxPictureFileBytes));
        case PictureProblem::TooManyPixels: return u("图片太大：超过 %1 万像素").arg(kMaxPicturePixels / 10'000);
        case PictureProblem::SideTooLong: return u("图片太大：边长超过 %1 像素").arg(kMaxPictureSide);
        case PictureProblem::TooManyFrames: return u("动图超过 %1 帧，没有打开").arg(kMaxMovingFrames);
        case PictureProblem::TooManyMovingPixels:
            return u("动图太大：所有帧合计超过 %1 万像素，没有打开").arg(kMaxMovingPixels / 10'000);
        case PictureProblem::TooManyScans: return u("JPEG 图片的扫描次数太多（超过 %1 次），没有打开").arg(kMaxJpegScans);
        case PictureProblem::Truncated: return u("图片文件不完整");
        case PictureProblem::Damaged: return u("图片已损坏，无法打开");
        case PictureProblem::OutOfMemory: return u("内存不足，图片没有打开");
        case PictureProblem::Unreadable: return u("文件无法读取");
    }
    return {};
}

DecodedPicture decodePictureChecked(const QByteArray& bytes, DecodeScale scale) {
    if (bytes.size() > kMaxPictureFileBytes) return {QImage(), PictureProblem::TooManyBytes};
    const Kind kind = sniff(bytes);
    if (kind == Kind::Jpeg) {
        JpegScale js;
        js.minSide = scale.atLeastSide;
        js.denominator = scale.denominator;
        if (js.denominator != 1 && js.denominator != 2 && js.denominator != 4 && js.denominator != 8)
            return {QImage(), PictureProblem::Damaged};
        return decodeJpeg(bytes, js);
    }
    QImage scratch;
    return decodeChecked(bytes, kind, scratch);
}

QImage decodePicture(const QByteArray& bytes) { return decodePictureChecked(bytes).image; }

QImage decodePictureAtLeast(const QByteArray& bytes, int minSide) {
    return decodePictureChecked(bytes, DecodeScale{.atLeastSide = minSide}).image;
}

QImage decodePictureScaledDown(const QByteArray& bytes, int denominator) {
    return decodePictureChecked(bytes, DecodeScale{.denominator = denominator}).image;
}

QImage decodeJpegGrey(const QByteArray& bytes, int eighths) {
    if (bytes.size() > kMaxPictureFileBytes || sniff(bytes) != Kind::Jpeg || eighths < 1 || eighths > 8) return {};
    return decodeJpeg(bytes, JpegScale{.eighths = eighths, .grey = true}).image;
}

PictureHeader readPictureHeader(const QByteArray& bytes) {
    const Kind kind = sniff(bytes);
    if (kind == Kind::Jpeg) return readJpegHeader(bytes);
    PictureHeader header;
    if (kind == Kind::Png) {
        header.size = pngStoredSize(bytes);
        return header;
    }
    if (kind == Kind::Unknown) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    const char* format = kind == Kind::Bmp ? "bmp" : kind == Kind::Gif ? "gif" : kind == Kind::Ico ? "ico" : "cur";
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    header.size = reader.size();
    return header;
}

QImage decodePicture(const QByteArray& bytes, QImage& scratch) {
    if (bytes.size() > kMaxPictureFileBytes) return {};
    return decodeChecked(bytes, sniff(bytes), scratch).image;
}
