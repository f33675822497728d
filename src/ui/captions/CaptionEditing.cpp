/*
 * Keeps the caption controls and the composition in step in both directions. Edits in the boxes,
 * pickers and wheel go straight into the composition, whose captionChanged signal leads back to
 * showCaption, which refreshes the controls. Fonts travel as a FontValue: fontValueOf takes a
 * QFont apart, captionFont builds one again, and both the wheel and the font button pass through
 * that pair. The chosen font and the press count live in the CaptionState shared with the owner,
 * not in the editor.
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

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWheelEvent>

#include <algorithm>

// The bits add up: a bold, underlined font gives 1 | 4 = 5. Weight 600 sets no bold bit, weight
// 700 does.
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
    v.size = font.pointSize() > 0 ? font.pointSize() : static_cast<int>(font.pointSizeF());
    v.style = fontStyleBits(font);
    return v;
}

// Scans the styles the font database lists for the chosen family. With only a regular face, a bold
// `before` gives a bold result even though the dialog answered regular. A family with no listed
// styles takes both bold and italic from `before`. Size, underline and strikeout always come from
// `chosen`.
QFont keepStylesTheFamilyLacks(QFont chosen, const QFont& before) {
    bool hasBold = false, hasItalic = false;
    const QString family = chosen.family();
    for (const QString& style : QFontDatabase::styles(family)) {
        hasBold |= QFontDatabase::weight(family, style) > 699;
        hasItalic |= QFontDatabase::italic(family, style);
    }
    const bool bold = hasBold ? chosen.weight() > 699 : before.weight() > 699;
    const bool italic = hasItalic ? chosen.italic() : before.italic();
    // A style name would be matched instead of the weight and slant.
    chosen.setStyleName(QString());
    // Any weight above 699 becomes exactly Bold and any other Normal, the same two weights
    // captionFont can produce.
    chosen.setWeight(bold ? QFont::Bold : QFont::Normal);
    chosen.setItalic(italic);
    return chosen;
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

void wheelCaptionFont(Composition& composition, int index, const QWheelEvent& event) {
    // An index outside the captions is dropped before composition.caption() is asked for it.
    if (index < 0 || index >= Composition::kCaptionCount) return;
    FontValue v = fontValueOf(composition.caption(index).font);
    // Qt reports a standard notch as 120, negative toward the user. From 17 points, a delta of
    // -120 gives 18; a delta of -240, or -120 with Ctrl held, gives 16.
    const bool oneNotchTowardUser = event.angleDelta() == QPoint(0, -120) &&
                                    event.modifiers() == Qt::NoModifier && event.buttons() == Qt::NoButton;
    v.size += oneNotchTowardUser ? 1 : -1;
    // A size of 0 or less is no font at all.
    v.size = std::max(1, v.size);
    composition.setCaptionFont(index, captionFont(v));
}

QString fontButtonText(const QPushButton& button, const QString& face) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = face;
    // The style works out the space left inside the button's frame, so the result depends on the
    // button's current size and must be asked for again if that changes.
    const int room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
    return QFontMetrics(button.font()).elidedText(face, Qt::ElideRight, std::max(0, room));
}

// The bar is the QObject parent and deletes the editor with itself. `controls` is kept by
// reference, so it must outlive the editor, and its bar, colour panel and clear buttons must be
// set before this runs.
CaptionEditor::CaptionEditor(CaptionState& state, const CaptionControls& controls, HandleOverlay* overlay,
                             std::function<void()> openGalleryFolder)
    : QObject(controls.captionBar), s_(state), c_(controls), composition_(overlay->composition()) {
    CaptionBar* bar = c_.captionBar;
    CaptionColorPanel* colours = c_.captionColorPanel;
    // The lambdas capture this reference by reference, which binds them to the composition itself,
    // so they stay valid after the constructor returns.
    Composition& composition = composition_;

    connect(bar->caption1Combo(), &QComboBox::editTextChanged, this,
            [&composition](const QString& text) { composition.setCaptionText(0, text); });
    connect(bar->caption2Combo(), &QComboBox::editTextChanged, this,
            [&composition](const QString& text) { composition.setCaptionText(1, text); });
    connect(colours->picker1(), &ColorPicker::colorChosen, this,
            [&composition](const QColor& c) { composition.setCaptionColor(0, c); });
    connect(colours->picker2(), &ColorPicker::colorChosen, this,
            [&composition](const QColor& c) { composition.setCaptionColor(1, c); });
    // Overlay labels are tagged from 1, captions are indexed from 0.
    for (int tag : {1, 2}) {
        connect(overlay->caption(tag), &SkinLabel::wheelTurned, this,
                [&composition, tag](QWheelEvent* e) { wheelCaptionFont(composition, tag - 1, *e); });
    }
    connect(&composition, &Composition::captionChanged, this, [this](int index, const QRect&) { showCaption(index); });
    connect(bar->fontButton(), &QPushButton::clicked, this, &CaptionEditor::chooseFont);
    connect(c_.clearCaption1Button, &QPushButton::clicked, this, &CaptionEditor::clearCaption1);
    connect(c_.clearCaption2Button, &QPushButton::clicked, this, &CaptionEditor::clearCaption2);
    // The callback is moved into the lambda, which owns it from here on; an empty one makes the
    // button do nothing.
    connect(bar->openFolderButton(), &QPushButton::clicked, this, [open = std::move(openGalleryFolder)] {
        if (open) open();
    });
    // The combo boxes keep their design texts, which differ from the
    // captions' until the user edits one: only the colours show at start.
    colours->picker1()->setColor(composition.caption(0).color);
    colours->picker2()->setColor(composition.caption(1).color);
}

void CaptionEditor::showCaption(int index) {
    const Caption& caption = composition_.caption(index);
    CaptionBar* bar = c_.captionBar;
    SkinComboBox* combo = index == 0 ? bar->caption1Combo() : bar->caption2Combo();
    // After an edit in the box itself the texts already match, so the box is not written again and
    // the round from box to caption and back ends here.
    if (combo->text() != caption.text) combo->setText(caption.text);
    ColorPicker* picker = index == 0 ? c_.captionColorPanel->picker1() : c_.captionColorPanel->picker2();
    picker->setColor(caption.color);
    // The font button follows caption 0 alone; a font change on caption 1 leaves it as it is.
    if (index == 0) showFont();
}

void CaptionEditor::showFont() {
    // The button names the captions' face once a font has been chosen.
    if (!s_.CaptionFont.isSet()) return;
    SkinButton* button = c_.captionBar->fontButton();
    const QString face = composition_.caption(0).font.family();
    // The font has to be set before the text, because fontButtonText measures with the button's
    // current font.
    button->setFont(skin::songFont(12));
    button->setText(fontButtonText(*button, face));
    button->setToolTip(face);
}

void CaptionEditor::chooseFont() {
    CaptionBar* bar = c_.captionBar;
    if (!bar->chooseFont) return;
    // The dialog starts from the font the captions have.
    const std::optional<QFont> chosen = bar->chooseFont(composition_.caption(0).font);
    if (!chosen) return;
    // Stored before the captions change, since showFont returns early until CaptionFont is set and
    // a captionChanged signal can reach it.
    s_.CaptionFont = fontValueOf(*chosen);
    // Goes through the stored value instead of using the dialog's font directly, so the captions
    // get exactly what CaptionFont can express.
    const QFont font = captionFont(s_.CaptionFont);
    composition_.setCaptionFont(0, font);
    composition_.setCaptionFont(1, font);
    composition_.setCaptionText(0, bar->caption1Combo()->text());
    composition_.setCaptionText(1, bar->caption2Combo()->text());
    showFont();
}

void CaptionEditor::clearCaption1() {
    s_.OnlineLabelPresses += 1;
    c_.captionBar->caption1Combo()->setText(QString());
    composition_.setCaptionText(0, QString());
    // The test is for equality: the fifth press shows the label and the sixth hides it again.
    c_.onlineLabel->setVisible(s_.OnlineLabelPresses == 5);
}

void CaptionEditor::clearCaption2() {
    c_.captionBar->caption2Combo()->setText(QString());
    // Set directly as well, so the caption empties even if the box was already empty and had no
    // change to report.
    composition_.setCaptionText(1, QString());
}
