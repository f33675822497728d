#pragma once

// mugsmith-compose run as a bot runs it: a real process in a folder of its
// own, its standard input given, its output and exit code taken.
#include "SceneRoundTrip.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>

struct ComposeOutcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// A bot's or a service's account: no desktop session, hence no runtime
// folder and no display.
inline QProcessEnvironment sessionlessEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QLatin1String(name));
    return env;
}

inline ComposeOutcome runCompose(const std::filesystem::path& folder, const QStringList& args,
                                 const QByteArray& input = {}, int limitMs = 60000) {
    expectRoundTripOfEach(input);
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.setProcessEnvironment(sessionlessEnvironment());
    p.start(QStringLiteral(MUGSMITH_BINARY_DIR "/mugsmith-compose"), args);
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(limitMs));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}
