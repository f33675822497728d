#pragma once

#include <QImage>
#include <QRect>

#include <vector>

// The face detector itself: a histogram-of-oriented-gradients detector of
// frontal faces (dlib's, built in, no model file). Its template-heavy code
// lives in FaceDetector.cpp alone.
//
// Faces in `grey` (Format_Grayscale8), in its pixels, as the detector frames
// them (brows to chin). It finds faces of about 80 pixels and up. Safe to
// call from several threads at once.
std::vector<QRect> detectFaces(const QImage& grey);
