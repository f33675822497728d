#pragma once

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "platform/NaturalOrder.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"
#include "support/TestUtils.h"

#include <QTest>
#include <gtest/gtest.h>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// MainWindow's browser and gallery controls at their places on a plain
// window, with a shared state whose program folder is a sandbox.
struct BrowserRig {
    testutil::SandboxDir box;
    AppState state;
    QWidget window;
    MainWindowControls c;

    BrowserRig() {
        state.RunDirectory = box.path();
        window.resize(1100, 667);
        c.fontSourceLabel = make<SkinLabel>("标签EX3", 456, 32, 56, 32);
        c.fontSourceLabel->setFont(skin::yaheiFont(12));
        c.bodyCategoryList = make<IconList>("图标列表框EX1_body类", 0, 56, 78, 585);
        c.bodyChoiceCombo = make<SkinComboBox>("组合框EX1_身体", 81, 60, 200, 25);
        c.bodyList = make<IconList>("图标列表框EX1_身体", 82, 90, 200, 550);
        c.galleryCombo = make<SkinComboBox>("组合框EX1_图库", 790, 61, 116, 25);
        c.galleryButton = make<SkinButton>("按钮EX1", 911, 62, 79, 25);
        c.faceList = make<IconList>("图标列表框EX1_脸型", 791, 90, 200, 550);
        c.faceCategoryList = make<IconList>("图标列表框EX1_face类", 998, 56, 106, 585);
        window.show();
    }

    template <typename W>
    W* make(const char* name, int x, int y, int w, int h) {
        auto* widget = new W(&window);
        widget->setObjectName(QString::fromUtf8(name));
        widget->setGeometry(x, y, w, h);
        return widget;
    }

    // Writes a distinct small PNG (colour from the index) below the program folder.
    void png(const std::string& rel, int index, int size = 24) {
        box.write(rel, testutil::makePng(size, size, QColor::fromHsv((index * 37) % 360, 200, 220), true));
    }

    // The files of a folder matching an extension, in the file system's order.
    static std::vector<std::filesystem::path> filesOf(const std::filesystem::path& folder, const std::string& ext) {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
        return inListOrder(std::move(out));
    }
    // Entries in the order the lists show them: by name, numbers by value.
    static std::vector<std::filesystem::path> inListOrder(std::vector<std::filesystem::path> entries) {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return naturalLess(a.filename().string(), b.filename().string());
        });
        return entries;
    }
    static std::vector<std::string> inListOrder(std::vector<std::string> names) {
        std::sort(names.begin(), names.end(), naturalLess);
        return names;
    }

    static void click(IconList* list, int item) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(item).center());
    }
};

// Item k of the list shows icons k and stands for pictures k, which hold the
// folder's files in its order.
inline ::testing::AssertionResult listShows(const IconList& list, const std::vector<int>& icons,
                                            const std::vector<QByteArray>& pictures,
                                            const std::vector<std::filesystem::path>& files) {
    if (list.count() != static_cast<int>(files.size()) || icons.size() != files.size() ||
        pictures.size() != files.size())
        return ::testing::AssertionFailure() << "counts: list " << list.count() << ", icons " << icons.size()
                                             << ", pictures " << pictures.size() << ", files " << files.size();
    for (size_t k = 0; k < files.size(); ++k) {
        if (list.itemPicture(static_cast<int>(k) + 1) != icons[k])
            return ::testing::AssertionFailure() << "item " << k + 1 << " shows another handle";
        if (pictures[k] != testutil::readFile(files[k]))
            return ::testing::AssertionFailure() << "entry " << k + 1 << " is not " << files[k];
    }
    return ::testing::AssertionSuccess();
}
