#pragma once

#include "export/SavePicture.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

// A composition drawn without any window: the same pictures and captions the
// canvas would show, painted into a 400 x 400 picture. Used where there is no
// display (benchmarks, tests) to run the real save on a known picture.
struct ComposedPicture {
    QImage picture;      // decoded, as the canvas holds it
    QPoint topLeft;      // of the zoomed, unturned picture
    int zoom = 1000;     // per-mille, keeping the top-left corner
    int angle = 0;       // degrees clockwise, about the picture's centre
    bool mirrored = false;
};

struct ComposedCaption {
    QString text;
    QRect rect;
    QFont font;
    QColor color = Qt::black;
};

constexpr int kCanvasSide = 400;

// Paints the pictures in order (later ones on top) and then the captions
// over a white ground.
QImage composeCanvas(const std::vector<ComposedPicture>& pictures, const std::vector<ComposedCaption>& captions);

// The headless save: composes and runs SavePicture into the gallery folder
// of galleryName (made when missing), with the given size field texts.
SaveResult saveComposition(AppState& state, const std::vector<ComposedPicture>& pictures,
                           const std::vector<ComposedCaption>& captions, const QString& galleryName,
                           const QString& widthText = {}, const QString& heightText = {},
                           const std::function<void(const QString&, int)>& showMessage = {});
