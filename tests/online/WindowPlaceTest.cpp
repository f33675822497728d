/*
 * Shows a frameless main window at two places and checks that each secondary window, once shown,
 * has its frame's centre within 2 pixels of the main window's.
 */
#include "OnlineFixture.h"

#include "app/MessageWindow.h"
#include "online/DonorListWindow.h"
#include "online/LogWindow.h"
#include "online/SettingsWindow.h"
#include "online/UpdateWindow.h"

#include <gtest/gtest.h>

using namespace onlinetest;

// The secondary windows open centred over MainWindow, wherever it stands,
// not at the screen's corner.
TEST(WindowPlace, SecondaryWindowsOpenCentredOverMainWindow) {
    Fixture f;
    // With a second place, a window that opens at one fixed spot cannot pass both rounds: the main
    // window's centre is (589, 363) first, then (809, 503).
    for (const QPoint mainAt : {QPoint(40, 30), QPoint(260, 170)}) {
        SCOPED_TRACE(mainAt.x());
        QWidget main(nullptr, Qt::Window | Qt::FramelessWindowHint);
        main.setObjectName("MainWindow");
        main.setFixedSize(1100, 667);
        main.move(mainAt);
        main.show();
        const QPoint centre = main.frameGeometry().center();
        std::vector<std::pair<const char*, QWidget*>> windows{
            {"SettingsWindow", openSettingsWindow(f.context)},
            {"LogWindow", new LogWindow()},
            {"DonorListWindow", new DonorListWindow(f.context, nullptr)},
            {"UpdateWindow", new UpdateWindow(f.context)},
            {"MessageWindow", new MessageWindow()},
        };
        for (auto& [name, w] : windows) {
            ASSERT_NE(w, nullptr) << name;
            w->show();
            // The Manhattan length adds both axes, so 1 pixel off in x and y passes. Some slack is
            // needed because odd and even sizes share no exact centre.
            EXPECT_LE((w->frameGeometry().center() - centre).manhattanLength(), 2) << name;
            delete w;
        }
    }
}
