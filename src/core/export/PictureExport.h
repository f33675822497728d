#pragma once

#include "export/OutputFormats.h"
#include "platform/Limits.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

class Composition;

// The one way from a composition to picture bytes: drawn at the size asked
// for from its pictures' own pixels where that is larger than the canvas
// (never drawn at 400 and stretched), averaged down from the canvas's size
// where it is smaller, without editing marks, then handed to the format's
// encoder: a still, or,
// for a format that moves and a composition whose pictures move, one frame
// per change of its timeline with the timeline's delays and loop count.
struct ExportRequest {
    OutputFormat format = OutputFormat::Jpeg;
    QSize size{400, 400};
    EncodeOptions options;
    // A moving picture above this is made again with every second frame
    // dropped, then smaller, until it fits.
    std::int64_t maxMovingBytes = kMaxSavedMovingBytes;
};

struct ExportedPicture {
    QByteArray bytes;   // empty when it could not be made
    QImage firstFrame;  // at the size made
    int frames = 0;
    QSize size;
    // What was done to a moving picture, for the user: the loop cut short,
    // frames dropped or the size reduced to keep the file small. Empty when
    // nothing.
    QString note;
    // Whether frames were dropped or the size reduced for the file's cap.
    bool cut = false;
    bool moves() const { return frames > 1; }
};

// How far the work has come, from 0 to 1; called on the thread that runs
// the export. May be empty.
using ExportProgress = std::function<void(double done)>;

// What exportComposition takes in memory beyond the composition's own
// pictures, for `request`: the frames drawn, those kept between the
// encoder's passes and the encoder's working memory (measured; the
// encoders' factors stand in their table entries, OutputFormats.cpp).
std::int64_t exportWorkingBytes(const Composition& composition, const ExportRequest& request);
// What the still encoder of `format` takes in memory beyond the picture it
// is handed, for a picture of `size`.
std::int64_t stillEncodingBytes(OutputFormat format, QSize size);

// The composition shows the time it showed before when this returns.
ExportedPicture exportComposition(Composition& composition, const ExportRequest& request,
                                  const ExportProgress& progress = {});
