#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// The face detector itself: a histogram-of-oriented-gradients detector of
// frontal faces (dlib's, built in, no model file). Its template-heavy code
// lives in FaceDetector.cpp alone.
//
// The detector frames faces of about this many pixels and up.
constexpr int kDetectorFacePixels = 80;

// Which of the detector's looks matched a face.
enum class FaceLean { Upright, LeaningLeft, LeaningRight };

struct DetectedFace {
    QRect box;         // brows to chin, in the searched picture's pixels
    double score = 0;  // how sure the detector is, above `margin`
    FaceLean lean = FaceLean::Upright;
};

// Faces in `grey` (Format_Grayscale8) scoring above `margin` over the
// detector's own zero. Safe to call from several threads at once.
std::vector<DetectedFace> detectFaces(const QImage& grey, double margin);
