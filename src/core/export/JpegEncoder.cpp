/*
 * Compresses pixels to JPEG bytes in memory. Both encode overloads reduce their input to a size, a
 * pixel layout and a function that yields row y, and run drives libjpeg with these. A libjpeg
 * error jumps back into run instead of ending the process, and the caller then gets empty bytes.
 */
#include "export/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jpeg {
namespace {

struct ErrorTrap {
    // Must stay the first member: onError casts the library's pointer to mgr back to the whole
    // ErrorTrap.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    // libjpeg requires that error_exit never returns; its default handler would exit the program.
    std::longjmp(trap->jump, 1);
}

void quiet(j_common_ptr, int) {}

// Feeds height rows from rowAt(y) in the given pixel layout. Everything that
// must be freed after a longjmp lives outside the jumping frame.
template <typename RowAt>
QByteArray run(int width, int height, J_COLOR_SPACE layout, int components, const Options& o, RowAt rowAt) {
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return {};
    jpeg_compress_struct cinfo{};
    ErrorTrap trap{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    QByteArray out;

    // Set before jpeg_create_compress, which can itself report an error through it.
    cinfo.err = jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = onError;
    trap.mgr.emit_message = quiet;
    if (setjmp(trap.jump) == 0) {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = components;
        cinfo.in_color_space = layout;
        // Reads in_color_space, so that comes first; it also resets the settings below, so they
        // come after.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, o.quality, TRUE);
        cinfo.optimize_coding = o.optimizeCoding ? TRUE : FALSE;
        cinfo.smoothing_factor = o.smoothing;
        jpeg_start_compress(&cinfo, TRUE);
        // jpeg_write_scanlines advances next_scanline, so rows are asked for once each, top to
        // bottom.
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(rowAt(static_cast<int>(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        // buffer and size are final only after jpeg_finish_compress; the bytes are copied because
        // buffer is freed below.
        out = QByteArray(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
    }
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace

QByteArray encode(const QImage& picture, const Options& options) {
    if (picture.isNull()) return {};
    // RGB32 is B, G, R, X in memory on this little-endian machine; a picture
    // with transparency is flattened as Qt drops its alpha.
    const QImage src = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(QImage::Format_RGB32);
    return run(src.width(), src.height(), JCS_EXT_BGRX, 4, options,
               [&src](int y) { return src.constScanLine(y); });
}

QByteArray encode(const bmp::RowView& rows, const Options& options) {
    if (!rows.pixels) return {};
    // 32 bits give BGRX with 32 / 8 = 4 components, 24 bits give BGR with 3; layout and count must
    // agree.
    const J_COLOR_SPACE layout = rows.bitsPerPixel == 32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    return run(rows.width, rows.height, layout, rows.bitsPerPixel / 8, options,
               [&rows](int y) { return rows.row(y); });
}

}  // namespace jpeg
