#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <vector>

// Animated GIF writing: one palette of 255 colours for every frame, chosen
// from all of them (libimagequant), with dithering; a pixel that shows what
// it showed in the frame before is stored as see-through, so still parts of
// the picture keep their exact pixels from frame to frame (no dithering
// noise crawls over them), and each frame holds only the rectangle around
// its changes. Where the picture moves, the LZW coder may write a near
// colour, or see-through over one, when that codes shorter.
namespace gifout {

struct Animation {
    int width = 0, height = 0;
    // Frame k at the given size, opaque unless keepTransparency. Asked
    // for twice per frame, in order: once to choose the palette, once to
    // write, so no more than one frame is held at a time.
    std::function<QImage(int frame)> frame;
    std::vector<int> delaysMs;  // one per frame; rounded to hundredths
    int plays = 0;              // 0 for ever
    // Keeps see-through pixels (alpha below half) see-through, for a
    // picture laid over others: every frame is then stored whole and cleared
    // before the next.
    bool keepTransparency = false;
};

// The GIF file; empty when the frames cannot be had or encoded.
QByteArray encode(const Animation& animation);

// Convenience for frames already at hand.
QByteArray encode(const std::vector<QImage>& frames, const std::vector<int>& delaysMs, int plays);

}  // namespace gifout
