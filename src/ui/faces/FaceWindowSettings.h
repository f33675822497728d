#pragma once

#include "faces/FaceCut.h"
#include "faces/FaceLook.h"

#include <QString>

#include <filesystem>

// What the face window remembers between uses, in config.ini's section
// "face window": the look, the margin and feather, the brush size and the
// category saved into last. The turn and the zoom belong to one photo and
// are not kept.
struct FaceWindowSettings {
    FaceLook look;
    int thresholdShown = 128;  // the slider's place while the threshold is automatic
    FaceShape shape;
    int brush = 12;            // radius, in the face picture's pixels
    QString category;

    static constexpr int kMinBrush = 2, kMaxBrush = 80;
};

// Keys missing or out of range keep their defaults.
FaceWindowSettings loadFaceWindowSettings(const std::filesystem::path& configIni);
void saveFaceWindowSettings(const std::filesystem::path& configIni, const FaceWindowSettings& s);
