#pragma once

#include "platform/ProgramFolder.h"

#include <QImage>
#include <QString>

#include <filesystem>

// Keeping a made face in a face category: cache/face/<category>/<n>.png.

// The folder of a face category (the name joined as text, so it can never
// replace the root as an absolute path would).
std::filesystem::path FaceCategoryFolder(const ProgramFolder& folder, const QString& category);

struct SavedFace {
    std::filesystem::path file;  // empty when nothing was written
    bool newCategory = false;    // its folder was made now
    QString error;               // why nothing was written, for the user
};

// Writes `face` as a PNG with its alpha into the category, making the
// category when it is new. The name checks of galleries apply to the
// category's name. The file takes the first free number and never replaces
// one; it appears whole or not at all.
SavedFace saveFaceToCategory(const ProgramFolder& folder, const QString& category, const QImage& face);
