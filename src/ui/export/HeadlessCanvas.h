#pragma once

#include "export/SavePicture.h"

#include <QString>

#include <functional>

class Composition;
struct ProgramFolder;

// The save without any window: renders the composition with the canvas's
// renderer and runs SavePicture into the gallery folder of galleryName
// (made when missing), with the given size field texts.
SaveResult saveComposition(const ProgramFolder& program, Composition& composition, const QString& galleryName,
                           const QString& widthText = {}, const QString& heightText = {},
                           const std::function<void(const QString&, int)>& showMessage = {});
