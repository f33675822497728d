#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <optional>

class HandleOverlay;
class QColor;
class QMenu;

// The menu a right press on a caption opens: its outline ("白字黑边" in one
// click, a thin or thick edge, none, the edge's colour) and "文字适应框",
// which shrinks the text to fit its box. Until the user picks an edge colour
// for a caption, its edge takes the one that stands out from its text (white
// on dark text, black on light), so an edge never melts into its letters.
class CaptionLookMenu : public QObject {
    Q_OBJECT
public:
    static constexpr int kThinOutline = 2;
    static constexpr int kThickOutline = 4;

    explicit CaptionLookMenu(HandleOverlay* overlay);

    // The menu for caption `tag` (1 or 2), built afresh for each press.
    QMenu* menuFor(int tag);
    // The colour dialog for the outline; nothing when cancelled. Defaults
    // to the system colour dialog.
    std::function<std::optional<QColor>(const QColor& initial)> chooseOutlineColor;

    // White for dark text, black for light text.
    static QColor contrastingOutline(const QColor& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HandleOverlay* overlay_;
    QMenu* menu_ = nullptr;
    // Whether the user picked caption k's edge colour.
    std::array<bool, 2> outlineChosen_{};
};
