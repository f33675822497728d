#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace service {

// One tile of a contact sheet: a thumbnail and the name under it.
struct SheetTile {
    QString name;
    QImage thumbnail;
};

// At most this many tiles on one sheet.
constexpr int kMaxSheetTiles = 16;

// The tiles on a white sheet, four to a row, each numbered from 1 before
// its name (so a chat can answer with a number), as a JPEG; empty when it
// cannot be encoded. Needs a QGuiApplication (for the font).
QByteArray contactSheet(const std::vector<SheetTile>& tiles);

}  // namespace service
