#pragma once

#include <QObject>

#include <functional>
#include <optional>

class HandleOverlay;
class QColor;
class QMenu;

// The menu a right press on a caption opens: its outline ("白字黑边" in one
// click, a thin or thick edge, none, the edge's colour) and "文字适应框",
// which shrinks the text to fit its box.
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HandleOverlay* overlay_;
    QMenu* menu_ = nullptr;
};
