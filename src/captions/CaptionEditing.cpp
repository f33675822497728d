/*
 * Converts fonts to and from a plain FontValue and wires the caption controls to the overlay's two
 * labels. Typed text goes through setCaptionText(), while picked colours and wheel turns act on
 * the labels directly. In the other direction, captionChanged writes the composition's text back
 * into the combo boxes.
 */
#include "captions/CaptionEditing.h"

#include "captions/CaptionControls.h"
#include "canvas/HandleOverlay.h"
#include "composition/Composition.h"
#include "captions/CaptionBar.h"
#include "captions/CaptionColorPanel.h"
#include "platform/skin/ColorPicker.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

#include <QWheelEvent>

#include <algorithm>

// The bits add up, so bold italic is 1 + 2 = 3, and captionFont() reads the same ones back. Bold
// starts at weight 700; a demi-bold font of 600 is stored as normal.
int fontStyleBits(const QFont& font) {
    int style = 0;
    if (font.weight() > 699) style |= 1;
    if (font.italic()) style |= 2;
    if (font.underline()) style |= 4;
    if (font.strikeOut()) style |= 8;
    return style;
}

FontValue fontValueOf(const QFont& font) {
    FontValue v;
    v.face = font.family().toStdString();
    // A font sized in pixels has a point size of -1 by either call, so the size here can be
    // negative. captionFont() raises it to at least 1.
    v.size = font.pointSize() > 0 ? font.pointSize() : static_cast<int>(font.pointSizeF());
    v.style = fontStyleBits(font);
    v.charset = 255;
    v.quality = 3;
    return v;
}

QFont captionFont(const FontValue& value) {
    QFont f(QString::fromStdString(value.face));
    f.setPointSize(std::max(1, value.size));
    f.setWeight((value.style & 1) ? QFont::Bold : QFont::Normal);
    f.setItalic(value.style & 2);
    f.setUnderline(value.style & 4);
    f.setStrikeOut(value.style & 8);
    return f;
}

void wheelCaptionFont(SkinLabel* caption, const QWheelEvent& event) {
    if (!caption) return;
    FontValue v = fontValueOf(caption->font());
    // Only a single notch of exactly -120 with no key or button held enlarges the font: 12 becomes
    // 13. Any other wheel event, a double notch of -240 included, makes it 11.
    const bool oneNotchTowardUser = event.angleDelta() == QPoint(0, -120) &&
                                    event.modifiers() == Qt::NoModifier && event.buttons() == Qt::NoButton;
    v.size += oneNotchTowardUser ? 1 : -1;
    // A size of 0 or less is no font at all.
    v.size = std::max(1, v.size);
    caption->setFont(captionFont(v));
}

CaptionEditor::CaptionEditor(CaptionState& state, const CaptionControls& controls, HandleOverlay* overlay,
                             std::function<void()> openGalleryFolder)
    : QObject(controls.captionBar), s_(state), c_(controls), overlay_(overlay) {
    CaptionBar* bar = c_.captionBar;
    SkinLabel* caption1 = overlay->caption(1);
    SkinLabel* caption2 = overlay->caption(2);
    // The font dialog first opens on the font caption 1 has now, and after that on the last one
    // chosen.
    lastDialogFont_ = caption1->font();

    connect(bar->caption1Combo(), &QComboBox::editTextChanged, overlay,
            [overlay](const QString& text) { overlay->setCaptionText(1, text); });
    connect(bar->caption2Combo(), &QComboBox::editTextChanged, overlay,
            [overlay](const QString& text) { overlay->setCaptionText(2, text); });
    connect(c_.captionColorPanel->picker1(), &ColorPicker::colorChanged, caption1, &SkinLabel::setTextColor);
    connect(c_.captionColorPanel->picker2(), &ColorPicker::colorChanged, caption2, &SkinLabel::setTextColor);
    for (SkinLabel* caption : {caption1, caption2}) {
        connect(caption, &SkinLabel::wheelTurned, caption, [caption](QWheelEvent* e) { wheelCaptionFont(caption, *e); });
    }
    // The combo boxes show what the captions hold when that changes from
    // elsewhere (an undo).
    Composition& composition = overlay->composition();
    connect(&composition, &Composition::captionChanged, this, [bar, &composition](int index, const QRect&) {
        SkinComboBox* combo = index == 0 ? bar->caption1Combo() : bar->caption2Combo();
        const QString text = composition.caption(index).text;
        // Typed text travels through the overlay and the composition and arrives here again. The
        // combo already holds it then, and the test ends the round trip.
        if (combo->text() != text) combo->setText(text);
    });
    connect(bar->fontButton(), &QPushButton::clicked, this, &CaptionEditor::chooseFont);
    connect(c_.clearCaption1Button, &QPushButton::clicked, this, &CaptionEditor::clearCaption1);
    connect(c_.clearCaption2Button, &QPushButton::clicked, this, &CaptionEditor::clearCaption2);
    connect(bar->openFolderButton(), &QPushButton::clicked, this, [open = std::move(openGalleryFolder)] {
        if (open) open();
    });
}

// Without a chooser, or when it returns no font, nothing changes, the remembered dialog font
// included.
void CaptionEditor::chooseFont() {
    CaptionBar* bar = c_.captionBar;
    if (!bar->chooseFont) return;
    const std::optional<QFont> chosen = bar->chooseFont(lastDialogFont_);
    if (!chosen) return;
    lastDialogFont_ = *chosen;
    s_.CaptionFont = fontValueOf(*chosen);
    HandleOverlay* overlay = overlay_;
    // Rebuilt from the stored value, so the captions show just what CaptionFont can hold: face,
    // size and the four style bits.
    const QFont font = captionFont(s_.CaptionFont);
    overlay->caption(1)->setFont(font);
    overlay->caption(2)->setFont(font);
    overlay->setCaptionText(1, bar->caption1Combo()->text());
    overlay->setCaptionText(2, bar->caption2Combo()->text());
    bar->fontButton()->setFont(skin::songFont(12));
    bar->fontButton()->setText(chosen->family());
}

void CaptionEditor::clearCaption1() {
    s_.OnlineLabelPresses += 1;
    SkinComboBox* combo = c_.captionBar->caption1Combo();
    combo->setText(QString());
    // Called directly as well, so that emptying the caption does not depend on the combo reporting
    // a change when it was empty already.
    overlay_->setCaptionText(1, combo->text());
    // The label shows at the fifth press exactly and is hidden again by the sixth.
    c_.onlineLabel->setVisible(s_.OnlineLabelPresses == 5);
}

// Empties the combo and the caption as for caption 1, but does not count towards
// OnlineLabelPresses.
void CaptionEditor::clearCaption2() {
    SkinComboBox* combo = c_.captionBar->caption2Combo();
    combo->setText(QString());
    overlay_->setCaptionText(2, combo->text());
}
