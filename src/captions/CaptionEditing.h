#pragma once

#include "captions/CaptionState.h"

#include <QFont>
#include <QObject>

#include <functional>

struct CaptionControls;
class HandleOverlay;
class QWheelEvent;
class SkinLabel;

// Style bits of a font: 1 bold (a weight above 699), 2 italic, 4 underline,
// 8 strikeout.
int fontStyleBits(const QFont& font);
// The font value of a font: face, size in points (cut toward zero), style
// bits, 255 and 3.
FontValue fontValueOf(const QFont& font);
// The font a caption label gets from a font value. The two fixed values have
// no counterpart here. A size below 1 point is taken as 1 point.
QFont captionFont(const FontValue& value);

// One wheel event over a caption: exactly one notch toward the user with no
// key or button held grows its font by 1 point, any other wheel event
// shrinks it by 1 point, never below 1 point.
void wheelCaptionFont(SkinLabel* caption, const QWheelEvent& event);

// What the caption bar does to the captions on the canvas: the caption text
// follows its combo box (as plain text), the colour pickers colour the
// captions, the font button chooses one font for both, the wheel sizes a
// caption, and MainWindow's two "清空文字" buttons clear a line (the first
// one also counts OnlineLabelPresses and shows the online count at exactly
// the fifth press); "打开文件夹" runs `openGalleryFolder`. Made by MainWindow
// after the caption presets are in their combo boxes, so loading them leaves
// the captions as they are.
class CaptionEditor : public QObject {
    Q_OBJECT
public:
    CaptionEditor(CaptionState& state, const CaptionControls& controls, HandleOverlay* overlay,
                  std::function<void()> openGalleryFolder);

    void chooseFont();
    void clearCaption1();
    void clearCaption2();

private:
    CaptionState& s_;
    const CaptionControls& c_;
    HandleOverlay* overlay_;
    QFont lastDialogFont_;
};
