/*
 * Turns option texts into a FaceRequest, and a request with a photo into a cut-out face.
 * setFaceOption checks one text and stores it in the matching field. makeFaceFromPhoto settles on
 * one box, the request's own or a detected one, and hands it with shape and look to makeFace.
 * Failures travel as a problem code inside MadeFace, which message() puts into words.
 */
#include "faces/FaceRequest.h"

#include "faces/FaceFinding.h"

#include <QBuffer>
#include <QStringList>

#include <cmath>

namespace {

// `out` is written only on success, so a refused text leaves the field at its former value.
bool number(const QString& text, double low, double high, double& out, const QString& name, QString& error) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // The finite check is needed for "nan": it compares false with both bounds and would pass the
    // range test.
    if (!ok || !std::isfinite(v) || v < low || v > high) {
        // The user's text is filled in last, so a "%1" inside it is not taken for a place marker.
        error = QStringLiteral("%1 must be a number from %2 to %3, not \"%4\"").arg(name).arg(low).arg(high).arg(text);
        return false;
    }
    out = v;
    return true;
}

// Like number(), but toInt also refuses "4.5" and values too big for an int.
bool whole(const QString& text, int low, int high, int& out, const QString& name, QString& error) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high) {
        error = QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"").arg(name).arg(low).arg(high).arg(text);
        return false;
    }
    out = v;
    return true;
}

// Must name the same options as the branches of setFaceOption, or isFaceOption would accept a name
// that setFaceOption calls unknown.
const QStringList& optionNames() {
    static const QStringList names{"face-index", "face-box", "style",   "levels",  "threshold", "brightness",
                                   "contrast",   "gamma",    "feather", "margin",  "angle"};
    return names;
}

}  // namespace

bool isFaceOption(const QString& name) { return optionNames().contains(name); }

bool setFaceOption(FaceRequest& r, const QString& name, const QString& value, QString& error) {
    constexpr int kBig = 1'000'000;
    if (name == "face-index") return whole(value, 0, kBig, r.index, name, error);
    if (name == "face-box") {
        const QStringList parts = value.split(',');
        int v[4];
        // X and Y may be 0, but width and height start at 1, so a parsed box is never empty.
        const int lows[4] = {0, 0, 1, 1};
        if (parts.size() != 4) {
            error = QStringLiteral("face-box must be X,Y,WIDTH,HEIGHT, not \"%1\"").arg(value);
            return false;
        }
        // The four numbers gather in `v` first: "10,20,x,5" fails at its third part and leaves
        // r.box untouched.
        for (int k = 0; k < 4; ++k)
            if (!whole(parts[k], lows[k], kBig, v[k], name, error)) return false;
        r.box = QRect(v[0], v[1], v[2], v[3]);
        return true;
    }
    if (name == "style") {
        const QString s = value.trimmed().toLower();
        if (s == "colour" || s == "color") r.look.style = FaceStyle::Colour;
        else if (s == "grey" || s == "gray") r.look.style = FaceStyle::Grey;
        else if (s == "levels") r.look.style = FaceStyle::Levels;
        else if (s == "ink") r.look.style = FaceStyle::Ink;
        else {
            error = QStringLiteral("style must be colour, grey, levels or ink, not \"%1\"").arg(value);
            return false;
        }
        return true;
    }
    if (name == "levels") return whole(value, FaceLook::kMinLevels, FaceLook::kMaxLevels, r.look.levels, name, error);
    if (name == "threshold") {
        // The field is an optional, which whole() cannot fill directly; it stays empty, meaning
        // automatic, until a value passes.
        int t = 0;
        if (!whole(value, 0, 255, t, name, error)) return false;
        r.look.threshold = t;
        return true;
    }
    if (name == "brightness") return whole(value, -100, 100, r.look.brightness, name, error);
    if (name == "contrast") return whole(value, -100, 100, r.look.contrast, name, error);
    if (name == "gamma") return number(value, FaceLook::kMinGamma, FaceLook::kMaxGamma, r.look.gamma, name, error);
    if (name == "feather") return whole(value, 0, FaceShape::kMaxFeather, r.shape.feather, name, error);
    if (name == "margin") return whole(value, 0, FaceShape::kMaxMargin, r.shape.margin, name, error);
    if (name == "angle") return number(value, -FaceShape::kMaxAngle, FaceShape::kMaxAngle, r.shape.angle, name, error);
    error = QStringLiteral("unknown face option \"%1\"").arg(name);
    return false;
}

QString MadeFace::message() const {
    switch (problem) {
        case FaceProblem::None: return {};
        case FaceProblem::Photo: return photoProblemText(photoProblem);
        case FaceProblem::NoFace: return QStringLiteral("no face found in the photo; give the face's place with a box");
        case FaceProblem::NoSuchFace:
            return QStringLiteral("the photo has %1 face(s) found; the face index counts from 0").arg(facesFound);
        case FaceProblem::BoxOutside: return QStringLiteral("the face box lies outside the photo");
    }
    return {};
}

// With a box given, the index is ignored and facesFound stays 0, since no detection runs.
MadeFace makeFaceFromPhoto(const Photo& photo, const FaceRequest& request) {
    MadeFace out;
    QRect box;
    if (request.box) {
        // A box partly outside is clipped, not refused: 350,250,100,100 on a 400 by 300 photo
        // becomes 350,250,50,50.
        box = request.box->intersected(QRect(QPoint(0, 0), photo.size));
        if (box.isEmpty()) {
            out.problem = FaceProblem::BoxOutside;
            return out;
        }
    } else {
        const std::vector<QRect> faces = findFaces(photo);
        out.facesFound = static_cast<int>(faces.size());
        if (faces.empty()) {
            out.problem = FaceProblem::NoFace;
            return out;
        }
        // Only the upper bound is tested here. setFaceOption keeps the index at 0 or more, and
        // code that fills the request itself must do the same.
        if (request.index >= out.facesFound) {
            out.problem = FaceProblem::NoSuchFace;
            return out;
        }
        box = faces[static_cast<size_t>(request.index)];
    }
    FaceCut cut;
    cut.box = box;
    cut.shape = request.shape;
    out.face = makeFace(photo, cut, request.look);
    return out;
}

// A photo that fails to load ends here, its own reason kept in photoProblem for message().
MadeFace makeFaceFromPhoto(const QByteArray& bytes, const FaceRequest& request) {
    const PhotoLoad load = loadPhoto(bytes);
    if (load.problem != PhotoProblem::None) {
        MadeFace out;
        out.problem = FaceProblem::Photo;
        out.photoProblem = load.problem;
        return out;
    }
    return makeFaceFromPhoto(load.photo, request);
}

QByteArray pngBytes(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save returns empty bytes, not whatever part had already reached the buffer.
    if (picture.isNull() || !picture.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG")) return {};
    return png;
}
