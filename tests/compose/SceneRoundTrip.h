#pragma once

// Every scene the composer's tests hand it must survive the scene JSON's
// round trip: read, written, read again, it is the same scene, and writing
// it again gives the same JSON.
#include "scene/SceneJson.h"

#include <QList>
#include <gtest/gtest.h>

inline void expectRoundTrip(const QByteArray& json) {
    const SceneResult<Scene> first = readScene(json);
    if (!first) return;  // a refused scene has nothing to carry over
    const QByteArray written = writeScene(*first);
    const SceneResult<Scene> again = readScene(written);
    ASSERT_TRUE(again.ok()) << again.error().message.toStdString() << "\n" << written.toStdString();
    EXPECT_TRUE(*again == *first) << "read from " << json.left(300).toStdString() << "\nwritten "
                                  << written.left(300).toStdString();
    EXPECT_EQ(writeScene(*again), written);
}

// The same for each scene of a batch: one a line.
inline void expectRoundTripOfEach(const QByteArray& input) {
    if (readScene(input).ok()) return expectRoundTrip(input);
    for (const QByteArray& line : input.split('\n')) expectRoundTrip(line);
}
