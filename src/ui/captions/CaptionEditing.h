#pragma once

#include "captions/CaptionState.h"

#include <QFont>
#include <QObject>

#include <functional>

class Composition;
struct CaptionControls;
class HandleOverlay;
class QPushButton;
class QWheelEvent;

// Style bits of a font: 1 bold (a weight above 699), 2 italic, 4 underline,
// 8 strikeout.
int fontStyleBits(const QFont& font);
// The font value of a font: face, size in points (cut toward zero), style
// bits, 255 and 3.
FontValue fontValueOf(const QFont& font);
// The font dialog's answer `chosen`, asked from `before`, as the user meant
// it: the dialog lists only the faces a family has, so for a family with no
// bold (or no italic) face it cannot offer that style, and the style of
// `before` stays; where the family has such a face, the user's choice of
// face decides.
QFont keepStylesTheFamilyLacks(QFont chosen, const QFont& before);
// The font a caption label gets from a font value. The two fixed values have
// no counterpart here. A size below 1 point is taken as 1 point.
QFont captionFont(const FontValue& value);

// One wheel event over caption `index`: exactly one notch toward the user
// with no key or button held grows its font by 1 point, any other wheel
// event shrinks it by 1 point, never below 1 point.
void wheelCaptionFont(Composition& composition, int index, const QWheelEvent& event);

// `face` as the font button shows it in its own font: whole when it fits,
// else cut at its end with "…".
QString fontButtonText(const QPushButton& button, const QString& face);

// What the caption bar does to the captions of the composition: the caption
// text follows its combo box (as plain text), the colour pickers colour the
// captions, the font button chooses one font for both, the wheel sizes a
// caption, and MainWindow's two "清空文字" buttons clear a line (the first
// one also counts OnlineLabelPresses and shows the online count at exactly
// the fifth press); "打开文件夹" runs `openGalleryFolder`. The combo boxes,
// the colour swatches and the font button show what the captions hold,
// whatever changed them (an undo, the caption menu). Made by MainWindow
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
    Composition& composition_;

    // Shows caption `index` in the bar's controls.
    void showCaption(int index);
    void showFont();
};
