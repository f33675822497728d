/*
 * Turns the bytes of a GIF into whole-screen frames with their delays and repeat count. Reading
 * goes in two passes: inspect() walks the block structure without unpacking pixels and settles
 * size, frame count and refusal, then decode() runs giflib over the same bytes within those
 * limits. One screen image is carried from frame to frame, so each frame depends on what the
 * earlier ones drew and on how they asked to be disposed of. A copy of that screen is stored after
 * each frame drawn.
 */
#include "platform/GifDecoder.h"

#include "platform/Cancellation.h"
#include "platform/PictureDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace gif {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Two bytes, low one first, as GIF stores its numbers: 0x2C 0x01 gives 300.
int le16(const unsigned char* p) { return p[0] | p[1] << 8; }

// Skips the data sub-blocks from `pos`; false when the bytes end first.
bool skipSubBlocks(const unsigned char* p, qsizetype n, qsizetype& pos) {
    // Each sub-block is a length byte and that many data bytes, and a length of 0 ends the chain.
    // A length reaching past the end leaves `pos` beyond `n`, so the loop stops and the answer is
    // false; callers may also come in with `pos` already past the end.
    while (pos < n) {
        const int length = p[pos++];
        if (length == 0) return true;
        pos += length;
    }
    return false;
}

}  // namespace

bool isGif(const QByteArray& bytes) {
    return bytes.size() >= 6 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"));
}

// Walks the blocks by their lengths alone, so the cost follows the number of blocks and not the
// pixels they unpack to. A file cut short after at least one complete frame is marked truncated
// but not refused for that, which lets decode() keep the frames that are whole.
Facts inspect(const QByteArray& bytes) {
    Facts f;
    if (!isGif(bytes)) return f;
    f.isGif = true;
    if (bytes.size() > kMaxPictureFileBytes) {
        f.problem = PictureProblem::TooManyBytes;
        f.refusal = pictureProblemTextZh(f.problem);
        return f;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    // The signature takes 6 bytes and the screen descriptor 7; the fixed offsets read below need
    // all 13.
    if (n < 13) {
        f.truncated = true;
        f.problem = PictureProblem::Truncated;
        f.refusal = u("GIF 文件不完整");
        return f;
    }
    f.width = le16(p + 6);
    f.height = le16(p + 8);
    qsizetype pos = 13;
    // The top bit announces a global palette, the low three bits its size: 7 gives 2 << 7 = 256
    // colours, 768 bytes to step over. `pos` may pass the end here, which the check at the head of
    // the loop catches.
    if (p[10] & 0x80) pos += 3 * (2 << (p[10] & 7));
    int extentW = 0, extentH = 0;  // of the first frame, for a screen of no size
    while (true) {
        if (pos >= n) {
            f.truncated = true;
            break;
        }
        const unsigned char block = p[pos++];
        if (block == 0x3B) break;
        if (block == 0x21) {
            ++pos;  // the label
            if (!skipSubBlocks(p, n, pos)) {
                f.truncated = true;
                break;
            }
        } else if (block == 0x2C) {
            // Nine descriptor bytes and the LZW code size must be there before the descriptor is
            // read.
            if (n - pos < 10) {
                f.truncated = true;
                break;
            }
            if (f.frames == 0) {
                // Left plus width and top plus height: a first frame 100 wide placed at 10 needs a
                // screen 110 wide.
                extentW = le16(p + pos) + le16(p + pos + 4);
                extentH = le16(p + pos + 2) + le16(p + pos + 6);
            }
            const unsigned char flags = p[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3 * (2 << (flags & 7));
            ++pos;  // the LZW code size
            if (!skipSubBlocks(p, n, pos)) {
                f.truncated = true;
                break;
            }
            // Counting stops past the limit: a file of a million tiny frames
            // costs no more than one of kMaxMovingFrames + 1.
            if (++f.frames > kMaxMovingFrames) break;
        } else {
            break;  // anything else ends the picture, as it does in browsers
        }
    }
    // Browsers take a screen of no size from the first frame.
    if (f.width == 0 || f.height == 0) {
        // Both sides are replaced even when only one was 0. They can still be 0 if there was no
        // frame or an empty one, hence the size check further down.
        f.width = extentW;
        f.height = extentH;
    }
    if (f.frames > kMaxMovingFrames) {
        f.problem = PictureProblem::TooManyFrames;
        f.refusal = pictureProblemTextZh(f.problem);
    } else if (f.frames == 0) {
        f.problem = f.truncated ? PictureProblem::Truncated : PictureProblem::Damaged;
        f.refusal = f.truncated ? u("GIF 文件不完整") : u("GIF 文件中没有图像");
    } else if (f.width < 1 || f.height < 1) {
        f.problem = PictureProblem::Damaged;
        f.refusal = u("GIF 图像大小不对（%1 x %2）").arg(f.width).arg(f.height);
    } else if (const PictureProblem p = pictureSizeProblem(QSize(f.width, f.height)); p != PictureProblem::None) {
        // One frame holds no more than any other picture may.
        f.problem = p;
        f.refusal = pictureProblemTextZh(p) + u("（%1 x %2）").arg(f.width).arg(f.height);
    } else if (static_cast<long long>(f.width) * f.height * f.frames > kMaxMovingPixels) {
        f.problem = PictureProblem::TooManyMovingPixels;
        f.refusal = u("动图太大：%1 帧 x %2 x %3 像素超过 %4 万像素，没有打开")
                        .arg(f.frames)
                        .arg(f.width)
                        .arg(f.height)
                        .arg(kMaxMovingPixels / 10000);
    }
    return f;
}

namespace {

struct Source {
    const unsigned char* data;
    qsizetype size;
    qsizetype pos;
};

// giflib's read callback. It hands out what is left when less than `length` remains and 0 at the
// end, which giflib takes as a failed read. `pos` never passes `size`.
int readBytes(GifFileType* file, GifByteType* out, int length) {
    auto* src = static_cast<Source*>(file->UserData);
    const qsizetype n = std::min<qsizetype>(length, src->size - src->pos);
    if (n <= 0) return 0;
    std::memcpy(out, src->data + src->pos, static_cast<size_t>(n));
    src->pos += n;
    return static_cast<int>(n);
}

struct FrameControl {
    int disposal = DISPOSAL_UNSPECIFIED;
    int delayMs = 0;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Reads the pixels of the frame just described into `screen`, clipped to
// it. False when the data ends or is damaged.
bool drawFrame(GifFileType* file, const FrameControl& control, QImage& screen, std::vector<GifPixelType>& line) {
    const GifImageDesc& desc = file->Image;
    // A frame's own palette goes before the global one; with neither, every entry stays 0.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file->SColorMap;
    const int w = desc.Width, h = desc.Height;
    if (w <= 0 || h <= 0) return true;
    line.resize(static_cast<size_t>(w));
    // Always 256 entries, so any one-byte index from the file is a valid subscript whatever the
    // palette's real size.
    QRgb palette[256];
    for (int i = 0; i < 256; ++i) {
        // No colour for an index beyond the palette, nor without one.
        palette[i] = 0;
        if (map && i < map->ColorCount && i != control.transparent) {
            const GifColorType& c = map->Colors[i];
            palette[i] = qRgb(c.Red, c.Green, c.Blue);
        }
    }
    // Interlaced rows come in four passes: every 8th from 0, every 8th from
    // 4, every 4th from 2, every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int pass = 0, row = 0;
    for (int k = 0; k < h; ++k) {
        if (DGifGetLine(file, line.data(), w) != GIF_OK) return false;
        int y = k;
        if (desc.Interlace) {
            // A loop, not a single test, because short frames skip whole passes. With 5 rows the
            // order is 0, 4, 2, 1, 3; with 3 rows the second pass, starting at 4, is empty and row
            // 2 follows row 0.
            while (row >= h) {
                ++pass;
                row = kStart[pass];
            }
            y = row;
            row += kStep[pass];
        }
        const int sy = desc.Top + y;
        // Checked only after the line was read: rows off the screen must still be taken from the
        // decoder, or later rows would get their pixels.
        if (sy < 0 || sy >= screen.height()) continue;
        auto* out = reinterpret_cast<QRgb*>(screen.scanLine(sy));
        // Only columns on the screen are written: a frame 20 wide at 90 on a screen 100 wide gives
        // x1 = 10.
        const int x0 = std::max(0, -desc.Left), x1 = std::min(w, screen.width() - desc.Left);
        for (int x = x0; x < x1; ++x) {
            const GifPixelType index = line[static_cast<size_t>(x)];
            // A transparent pixel leaves what is already on the screen, so it is skipped and not
            // written as 0.
            if (static_cast<int>(index) == control.transparent) continue;
            out[desc.Left + x] = palette[index];
        }
    }
    return true;
}

}  // namespace

Decoded decode(const QByteArray& bytes, bool firstOnly) {
    Decoded d;
    const Facts facts = inspect(bytes);
    if (!facts.isGif) {
        d.error = u("不是 GIF 图片");
        d.problem = PictureProblem::NotAPicture;
        return d;
    }
    if (!facts.refusal.isEmpty()) {
        d.error = facts.refusal;
        d.problem = facts.problem;
        return d;
    }
    // Borrows the bytes without copying; `src` and `bytes` must both stay alive until
    // DGifCloseFile().
    Source src{reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), 0};
    int error = 0;
    GifFileType* file = DGifOpen(&src, readBytes, &error);
    if (!file) {
        d.error = u("GIF 文件已损坏");
        d.problem = PictureProblem::Damaged;
        return d;
    }
    // Sized from inspect() and not from giflib's screen fields, so a file with a screen of no size
    // gets the one taken from its first frame.
    QImage screen(facts.width, facts.height, QImage::Format_ARGB32_Premultiplied);
    if (screen.isNull()) {
        DGifCloseFile(file, &error);
        d.error = u("内存不足，动图没有打开");
        d.problem = PictureProblem::OutOfMemory;
        return d;
    }
    screen.fill(0);
    std::vector<GifPixelType> line;
    FrameControl control;
    // What the last frame asked to be done with its area before the next.
    int pendingDisposal = DISPOSAL_UNSPECIFIED;
    QRect pendingArea;
    QImage before;  // the screen under the last frame, for "restore previous"
    int plays = 1;  // without a loop block a GIF runs once
    // A `break` inside the switch leaves only the switch, so this flag is what ends the loop.
    bool done = false;
    // Never goes past the frames inspect() counted, which keeps the memory within the limits
    // checked there.
    while (!done && static_cast<int>(d.frames.size()) < facts.frames) {
        if (cancellation::requested()) {
            DGifCloseFile(file, &error);
            // `problem` stays None here; only the error text and the missing frames tell that
            // nothing was decoded.
            return Decoded{{}, {}, 0, u("动图的读取已放弃")};
        }
        GifRecordType record;
        if (DGifGetRecordType(file, &record) != GIF_OK) break;
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(file, &code, &ext) != GIF_OK) {
                done = true;
                break;
            }
            bool loopBlock = false;
            // ext[0] is the length of the sub-block, its data starts at ext[1].
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) {
                    control.disposal = gcb.DisposalMode;
                    // The file counts in hundredths of a second.
                    control.delayMs = gcb.DelayTime * 10;
                    control.transparent = gcb.TransparentColor;
                }
            } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
                       (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0)) {
                loopBlock = true;
            }
            // Runs until giflib gives a null sub-block, so that the next record is read from its
            // proper start.
            while (ext) {
                if (DGifGetExtensionNext(file, &ext) != GIF_OK) {
                    done = true;
                    break;
                }
                // The loop block's sub-block: 1, then the repeat count.
                if (loopBlock && ext && ext[0] >= 3 && ext[1] == 1) {
                    const int repeats = ext[2] | ext[3] << 8;
                    // The file stores repeats after the first run: 3 means 4 runs, while 0 means
                    // for ever and stays 0.
                    plays = repeats == 0 ? 0 : repeats + 1;
                    loopBlock = false;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(file) != GIF_OK) {
                done = true;
                break;
            }
            // The last frame's disposal, before this one is drawn.
            if (pendingDisposal == DISPOSE_BACKGROUND) {
                // Browsers clear to transparent, not to the background colour.
                for (int y = pendingArea.top(); y <= pendingArea.bottom(); ++y)
                    std::fill_n(reinterpret_cast<QRgb*>(screen.scanLine(y)) + pendingArea.left(),
                                pendingArea.width(), QRgb(0));
            } else if (pendingDisposal == DISPOSE_PREVIOUS && !before.isNull()) {
                screen = before;
            }
            const GifImageDesc& desc = file->Image;
            const QRect area = QRect(desc.Left, desc.Top, desc.Width, desc.Height) & screen.rect();
            // Taken after the last frame's disposal and before this one is drawn, and only when
            // this frame asks for it, to spare a full copy per frame.
            before = control.disposal == DISPOSE_PREVIOUS ? screen.copy() : QImage();
            if (!drawFrame(file, control, screen, line)) {
                done = true;  // a frame cut short is dropped; those before it stay
                break;
            }
            d.frames.push_back(screen);  // shared until the next frame writes
            // A delay of 1 in the file is 10 ms and becomes 100; a delay of 2 is 20 ms and stays.
            d.delaysMs.push_back(control.delayMs < kMinDelayMs ? kShortDelayShownMs : control.delayMs);
            pendingDisposal = control.disposal;
            // Already clipped to the screen, so clearing it later cannot write outside; a frame
            // wholly off the screen gives an empty area and no rows to clear.
            pendingArea = area;
            // A control block applies to the next frame alone; without the reset a later frame
            // lacking one would inherit its transparency and delay.
            control = FrameControl{};
            if (firstOnly) done = true;
            break;
        }
        case TERMINATE_RECORD_TYPE:
        default:
            done = true;
            break;
        }
    }
    DGifCloseFile(file, &error);
    if (d.frames.empty()) {
        // Reached when inspect() found whole frames by structure but not even the first could be
        // unpacked.
        d.error = facts.truncated ? u("GIF 文件不完整") : u("GIF 文件已损坏");
        d.problem = facts.truncated ? PictureProblem::Truncated : PictureProblem::Damaged;
        d.delaysMs.clear();
        return d;
    }
    d.plays = plays;
    return d;
}

}  // namespace gif
