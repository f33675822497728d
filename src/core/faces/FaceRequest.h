#pragma once

#include "faces/FaceCut.h"
#include "faces/FaceLook.h"
#include "faces/Photo.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>

// A face to make from a photo, as the composer's options, a scene's face
// and the web service name it: which face (its place among the faces found,
// biggest first, or a box), how it is cut and how it looks.
struct FaceRequest {
    int index = 0;
    std::optional<QRect> box;  // in the photo's pixels; the detector is not run then
    FaceShape shape;
    FaceLook look;

    bool operator==(const FaceRequest&) const = default;
};

// Sets one option by its name and text: "face-index", "face-box" (X,Y,W,H),
// "style" (colour, grey, levels, ink), "levels", "threshold", "brightness",
// "contrast", "gamma", "feather", "margin", "angle". False with `error` set
// for an unknown name or a value that is no number or out of its range.
bool setFaceOption(FaceRequest& request, const QString& name, const QString& value, QString& error);
// Whether `name` is one of those.
bool isFaceOption(const QString& name);

enum class FaceProblem {
    None,
    Photo,        // the photo itself: see photoProblem
    NoFace,       // no face found, and no box given
    NoSuchFace,   // fewer faces found than the index asks for
    BoxOutside,   // the box lies outside the photo
};

struct MadeFace {
    QImage face;  // Format_ARGB32, transparent outside the mask
    FaceProblem problem = FaceProblem::None;
    PhotoProblem photoProblem = PhotoProblem::None;
    int facesFound = 0;
    // What went wrong, in English; empty when the face was made.
    QString message() const;
};

MadeFace makeFaceFromPhoto(const QByteArray& bytes, const FaceRequest& request);
MadeFace makeFaceFromPhoto(const Photo& photo, const FaceRequest& request);

// A picture as PNG bytes, with its alpha; empty when it cannot be encoded.
QByteArray pngBytes(const QImage& picture);
