#pragma once

#include "platform/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

// GIF reading, frame by frame, as browsers show a GIF: each frame is the
// whole logical screen after that frame was drawn (earlier frames, their
// disposal, transparency, interlacing, local palettes and frames that cover
// part of the screen all taken into account), on a transparent ground.

namespace gif {

// What a moving picture may cost (kMaxMovingFrames, kMaxMovingPixels,
// kMaxPictureFileBytes, and the limits of one picture for its screen) is
// checked on the file's structure before a pixel is decoded.

// Browsers show a frame with a shorter delay for this long.
constexpr int kMinDelayMs = 20;
constexpr int kShortDelayShownMs = 100;

// What the structure of a GIF says, read without decoding pixels.
struct Facts {
    bool isGif = false;
    int width = 0, height = 0;  // the logical screen
    int frames = 0;             // complete frames (up to kMaxMovingFrames + 1)
    bool truncated = false;     // the file ends inside a frame or before its trailer
    QString refusal;            // why it is refused; empty when it may be decoded
    PictureProblem problem = PictureProblem::None;  // the same as a reason
};
Facts inspect(const QByteArray& bytes);

struct Decoded {
    std::vector<QImage> frames;  // ARGB32_Premultiplied, each the whole screen
    std::vector<int> delaysMs;   // one per frame, short delays already raised
    int plays = 0;               // times the animation runs; 0 for ever
    QString error;               // empty when frames were decoded
    PictureProblem problem = PictureProblem::None;  // why there are none
    bool moves() const { return frames.size() > 1; }
};

// Every frame, or with `firstOnly` the first alone (a tile, a still). A file
// cut short keeps its complete frames; with none the error says so.
Decoded decode(const QByteArray& bytes, bool firstOnly = false);

bool isGif(const QByteArray& bytes);

}  // namespace gif
