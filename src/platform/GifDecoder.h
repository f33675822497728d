#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

// GIF reading, frame by frame, as browsers show a GIF: each frame is the
// whole logical screen after that frame was drawn (earlier frames, their
// disposal, transparency, interlacing, local palettes and frames that cover
// part of the screen all taken into account), on a transparent ground.

namespace gif {

// What a moving picture may cost; checked on the file's structure before a
// pixel is decoded.
constexpr int kMaxFrames = 300;
constexpr long long kMaxDecodedPixels = 100'000'000;  // screen area x frames
constexpr long long kMaxFileBytes = 64LL * 1024 * 1024;
// Browsers show a frame with a shorter delay for this long.
constexpr int kMinDelayMs = 20;
constexpr int kShortDelayShownMs = 100;

// What the structure of a GIF says, read without decoding pixels.
struct Facts {
    bool isGif = false;
    int width = 0, height = 0;  // the logical screen
    int frames = 0;             // complete frames (up to kMaxFrames + 1)
    bool truncated = false;     // the file ends inside a frame or before its trailer
    QString refusal;            // why it is refused; empty when it may be decoded
};
Facts inspect(const QByteArray& bytes);

struct Decoded {
    std::vector<QImage> frames;  // ARGB32_Premultiplied, each the whole screen
    std::vector<int> delaysMs;   // one per frame, short delays already raised
    int plays = 0;               // times the animation runs; 0 for ever
    QString error;               // empty when frames were decoded
    bool moves() const { return frames.size() > 1; }
};

// Every frame, or with `firstOnly` the first alone (a tile, a still). A file
// cut short keeps its complete frames; with none the error says so.
Decoded decode(const QByteArray& bytes, bool firstOnly = false);

bool isGif(const QByteArray& bytes);

}  // namespace gif
