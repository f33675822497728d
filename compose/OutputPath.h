#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>

// Where a picture may be written: inside the output folder only. The name
// asked for must be relative, hold no ".." part, and its folder (which must
// exist) must resolve, through any symbolic links, to a place inside the
// output folder; a symbolic link where the file would go is refused too.
// Returns the path to write, or an empty path with `error` saying why.
std::filesystem::path resolveOutputPath(const std::filesystem::path& outDir, const QString& requested, QString& error);

// Writes a made picture to `target` whole under its name but unflushed: a
// bot's picture can be made again, and the flush would take longer than the
// picture. False, with `error` saying why (naming the output as `name`), when
// it cannot.
bool writeOutput(const std::filesystem::path& target, const QString& name, const QByteArray& bytes, QString& error);
