#pragma once

#include <QImage>
#include <QString>

// Pictures of the skin, drawn by code so the program carries no bitmaps for
// its chrome.
namespace skinart {

QImage titleStrip(int width, int height, const QString& title);
QImage bottomStrip(int width, int height);
QImage canvasFrame(int width, int height);
// Background of the message box: a title band over a light body.
QImage messageBox(int width, int height);
// Glyph buttons of the title strip: "settings", "minimise", "close", "group".
QImage glyphButton(const QString& kind, int width, int height);

}  // namespace skinart
