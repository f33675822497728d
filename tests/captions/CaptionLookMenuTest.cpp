#include "canvas/CanvasState.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionLookMenu.h"
#include "composition/Composition.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

void choose(CaptionLookMenu& menu, int tag, const char* item) {
    for (QAction* a : menu.menuFor(tag)->actions())
        if (a->text() == QString::fromUtf8(item)) {
            a->trigger();
            return;
        }
    FAIL() << "no item " << item;
}

// An edge in the text's own colour is a blob: until the user picks an edge
// colour, the edge takes the one that stands out from the letters.
TEST(CaptionLookMenu, TheEdgeStandsOutFromTheTextUntilTheUserPicksItsColour) {
    CanvasState state;
    Composition model;
    HandleOverlay overlay(state, model);
    CaptionLookMenu menu(&overlay);
    const struct {
        QColor text;
        QColor edge;
    } cases[] = {{Qt::black, Qt::white}, {QColor(20, 20, 120), Qt::white}, {Qt::white, Qt::black},
                 {Qt::yellow, Qt::black}, {QColor(200, 0, 0), Qt::white}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.name().toStdString());
        model.setCaptionColor(0, c.text);
        for (const char* item : {"粗描边", "细描边"}) {
            choose(menu, 1, item);
            EXPECT_EQ(model.caption(0).outlineColor, c.edge) << item;
        }
        EXPECT_EQ(model.caption(0).outlineWidth, CaptionLookMenu::kThinOutline);
    }

    // A colour the user picked stays, whatever the text's colour.
    menu.chooseOutlineColor = [](const QColor&) { return std::optional<QColor>(Qt::red); };
    choose(menu, 1, "描边颜色…");
    model.setCaptionColor(0, Qt::black);
    choose(menu, 1, "粗描边");
    EXPECT_EQ(model.caption(0).outlineColor, QColor(Qt::red));
    EXPECT_EQ(model.caption(0).outlineWidth, CaptionLookMenu::kThickOutline);
    // The other caption's edge is still its own.
    model.setCaptionColor(1, Qt::black);
    choose(menu, 2, "粗描边");
    EXPECT_EQ(model.caption(1).outlineColor, QColor(Qt::white));
}

}  // namespace
