#pragma once

#include "platform/skin/SkinWindow.h"

#include <QImage>
#include <QString>

// The online windows' look: the skinned window of every secondary window,
// and their built-in pictures.
namespace onlineskin {

// The skinned window and its title buttons, shared with the other windows.
using skin::closeButton;
using skin::minimiseButton;
using skin::skinWindow;
using skin::windowBackground;

// The built-in pictures (embedded resources).
QImage resourcePicture(const QString& name);
QString resourcePath(const QString& name);

}  // namespace onlineskin
