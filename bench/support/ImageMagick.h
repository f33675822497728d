#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// ImageMagick's own convert binary. A `convert` on the path may be a script
// that wraps it (and would add an interpreter's start to every run), so the
// first one that is no script is taken, its links resolved. Empty when there
// is none.
inline QString imageMagickConvert() {
    const QStringList dirs = qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts) + QStringList{"/usr/bin"};
    for (const QString& dir : dirs) {
        const QFileInfo info(dir + "/convert");
        if (!info.isFile() || !info.isExecutable()) continue;
        QFile f(info.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly) || f.read(2) == "#!") continue;
        return info.canonicalFilePath();
    }
    return {};
}
