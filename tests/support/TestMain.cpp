#include <QApplication>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cstdlib>

// One QApplication for every test of the program. Without a display (and at
// test discovery) the offscreen platform is chosen here, as the platform
// plugin aborts otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QImageReader::setAllocationLimit(256);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
