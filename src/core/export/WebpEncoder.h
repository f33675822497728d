#pragma once

#include <QByteArray>
#include <QImage>

#include <functional>
#include <vector>

// WebP writing with libwebp: a still picture, or an animation (libwebpmux's
// animation encoder, which stores each frame as the rectangle that changed).
// Lossy at the quality given; see-through pixels stay see-through.
namespace webpout {

QByteArray encodeStill(const QImage& picture, int quality);

struct Animation {
    int width = 0, height = 0;
    // Frame k at the animation's size, asked for once each, in order.
    std::function<QImage(int frame)> frame;
    std::vector<int> delaysMs;  // one per frame
    int plays = 0;              // 0 for ever
};
// Empty when a frame cannot be had or encoded.
QByteArray encodeAnimation(const Animation& animation, int quality);

}  // namespace webpout
