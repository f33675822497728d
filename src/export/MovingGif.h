#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

class Composition;

// A composition whose pictures move, saved as an animated GIF: one frame
// per change of its timeline, each rendered without editing marks and
// stretched to the size asked for, the timeline's delays and loop count.
struct MovingGif {
    QByteArray bytes;   // empty when it could not be made
    QImage firstFrame;  // at the saved size
    int frames = 0;
    QSize size;
    // What was done to the picture, for the user: the loop cut short, frames
    // dropped or the size reduced to keep the file small. Empty when nothing.
    QString note;
    // Whether frames were dropped or the size reduced for the file's cap.
    bool cut = false;
};

constexpr std::int64_t kMaxMovingGifBytes = 10 * 1024 * 1024;

// Renders and encodes; the composition shows the time it showed before
// when this returns. A file above `maxBytes` is made again with every
// second frame dropped, then smaller, until it fits.
MovingGif encodeMovingGif(Composition& composition, QSize size, std::int64_t maxBytes = kMaxMovingGifBytes);
