/*
 * Tests how the caption bar, the colour panel and the clear buttons change the two captions. A
 * small host window holds the same controls, and a CaptionEditor joins them to the composition,
 * the app state and the labels on the overlay. Most tests act on a control as a user would and
 * then compare all the places that should show the result. Font and colour dialogs are mostly
 * replaced by the chooseFont and chooseColor hooks, while two tests open the real ones and answer
 * them from a timer. The folder test catches the opened address instead of handing it to the
 * desktop.
 */
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "canvas/HandleOverlay.h"
#include "assets/Galleries.h"
#include "captions/CaptionBar.h"
#include "captions/CaptionColorPanel.h"
#include "captions/CaptionDesign.h"
#include "captions/CaptionEditing.h"
#include "composition/Composition.h"
#include "platform/skin/ColorPicker.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"
#include "support/TestUtils.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetrics>
#include <QDesktopServices>
#include <QUrl>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Stands in as the desktop's handler of file addresses.
class FolderUrlCatcher : public QObject {
    Q_OBJECT
public:
    // The addresses in the order they were opened, so a test can also tell that there was just
    // one.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name through Qt's meta-object system, so it must stay a
    // slot called "open" that takes one QUrl. That is also why the .moc file is included at the
    // end.
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// The control names and texts are UTF-8 literals, many of them Chinese, and are decoded here
// explicitly.
QString u(const char* s) { return QString::fromUtf8(s); }

// The panes and buttons the caption editor works with, in a window of
// their own, as MainWindow places them.
struct CaptionRig {
    CaptionRig() {
        host.resize(800, 640);
        // The captions get their design values before the overlay that shows them is built.
        putDesignCaptions(composition);
        c.handleOverlay = new HandleOverlay(state, composition, &host);
        c.captionBar = new CaptionBar(&host);
        c.captionBar->move(0, 420);
        c.captionColorPanel = new CaptionColorPanel(&host);
        c.captionColorPanel->move(0, 420);
        c.clearCaption1Button = new SkinButton(&host, u("清空文字"));
        c.clearCaption1Button->setGeometry(500, 420, 60, 23);
        c.clearCaption2Button = new SkinButton(&host, u("清空文字"));
        c.clearCaption2Button->setGeometry(500, 450, 60, 23);
        c.onlineLabel = new SkinLabel(&host);
        c.onlineLabel->hide();
        c.galleryCombo = new SkinComboBox(&host);
        c.galleryCombo->setGeometry(500, 480, 116, 25);
        // Built last, since it is handed `c` and works with the controls put there above. The
        // callback captures `this`, so the rig must stay where it was constructed.
        c.captionEditor = new CaptionEditor(state, c, c.handleOverlay, [this] { OpenGalleryFolder(state, c, nullptr); });
        // Qt reports a child as visible only while its parents are shown, and the online label's
        // test relies on that.
        host.show();
    }
    // Labels are numbered from 1 and the composition's captions from 0: caption(2) shows
    // composition.caption(1).
    SkinLabel* caption(int tag) const { return c.handleOverlay->caption(tag); }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // host deletes its child widgets while the composition and the state given to the overlay
    // still exist.
    AppState state;
    Composition composition;
    QWidget host;
    MainWindowControls c;
};

void wheel(QWidget* w, QPoint angle, Qt::KeyboardModifiers keys = Qt::NoModifier,
           Qt::MouseButtons buttons = Qt::NoButton) {
    // Any point inside the label will do. The event is sent directly and handled before sendEvent
    // returns, so the caller can check the result at once. Angles are in eighths of a degree,
    // which makes 120 one notch of a common mouse wheel.
    const QPointF at(10, 10);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), angle, buttons, keys, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST(CaptionBarLayout, EveryControlAtItsPlace) {
    CaptionBar bar;
    CaptionColorPanel panel;
    EXPECT_EQ(bar.size(), QSize(417, 109));
    EXPECT_EQ(panel.size(), QSize(73, 72));
    // Places are x, y, width and height inside the parent. The controls are found by object name,
    // so the names are part of what this test holds fixed.
    const struct {
        QWidget* parent;
        const char* name;
        QRect place;
        const char* text;
    } controls[] = {
        {&bar, "组合框EX1_透明标签1", {74, 7, 336, 25}, "本软件为免费软件，如果觉得喜欢"},
        {&bar, "组合框EX1_透明标签2", {74, 41, 336, 25}, "可以进入设置，捐赠我~(*^__^*)"},
        {&bar, "按钮EX3_字体选择框", {5, 78, 64, 24}, nullptr},
        {&bar, "编辑框EX1", {123, 80, 50, 20}, ""},
        {&bar, "编辑框EX2", {198, 80, 50, 20}, ""},
        {&bar, "按钮EX1", {256, 77, 72, 25}, "保存并复制"},
        {&bar, "按钮EX2", {338, 77, 70, 25}, "打开文件夹"},
        {&panel, "颜色选择器1_透明标签1", {10, 9, 55, 24}, nullptr},
        {&panel, "颜色选择器1_透明标签2", {10, 41, 55, 24}, nullptr},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = c.parent->findChild<QWidget*>(u(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.place);
        // A null text means that the text is not checked, while an empty one means that the field
        // must be empty.
        if (!c.text) continue;
        QString shown;
        if (auto* combo = qobject_cast<QComboBox*>(w)) shown = combo->currentText();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) shown = edit->text();
        if (auto* button = qobject_cast<QPushButton*>(w)) shown = button->text();
        EXPECT_EQ(shown, u(c.text));
    }
    EXPECT_EQ(bar.findChild<SkinLabel*>(u("标签EX1"))->text(), u("图片宽："));
    EXPECT_EQ(bar.findChild<SkinLabel*>(u("标签EX2"))->text(), u("高："));
}

TEST(CaptionEditing, CaptionTextFollowsItsComboAsPlainTextAndColoursFollowThePickers) {
    CaptionRig rig;
    SkinComboBox* combo1 = rig.c.captionBar->caption1Combo();
    // Markup is used on purpose: a label that guessed its format would show bold text without the
    // tags.
    combo1->setText(u("<b>你好</b>"));
    EXPECT_EQ(rig.caption(1)->text(), u("<b>你好</b>"));
    EXPECT_EQ(rig.caption(1)->textFormat(), Qt::PlainText);
    // Choosing a preset is a text change as well.
    combo1->insertItemAt(1, u("预设"));
    // insertItemAt counts from 1 and Qt's index from 0, so the preset inserted at 1 is chosen with
    // 0.
    combo1->setCurrentIndex(0);
    EXPECT_EQ(rig.caption(1)->text(), u("预设"));
    rig.c.captionBar->caption2Combo()->setText(u("second"));
    EXPECT_EQ(rig.caption(2)->text(), u("second"));

    // A click asks the colour dialog, starting from the caption's colour;
    // a cancelled dialog changes nothing.
    ColorPicker* picker2 = rig.c.captionColorPanel->picker2();
    QColor answer(10, 150, 20);
    QColor asked;
    // Stands in for the dialog: it notes the colour it was opened with and returns whatever
    // `answer` holds at that moment.
    picker2->chooseColor = [&](const QColor& current) {
        asked = current;
        return answer;
    };
    QTest::mouseClick(picker2, Qt::LeftButton);
    EXPECT_EQ(asked, QColor(Qt::black));
    EXPECT_EQ(rig.composition.caption(1).color, QColor(10, 150, 20));
    EXPECT_EQ(rig.caption(2)->textColor(), QColor(10, 150, 20));
    EXPECT_EQ(picker2->color(), QColor(10, 150, 20));
    // An invalid colour is how the hook reports a cancelled dialog.
    answer = QColor();
    QTest::mouseClick(picker2, Qt::LeftButton);
    EXPECT_EQ(rig.composition.caption(1).color, QColor(10, 150, 20));

    // The swatches show the captions' colours whatever changed them.
    rig.composition.setCaptionColor(0, QColor(200, 10, 30));
    // No picker was clicked here: the composition was changed directly, and the swatch has to
    // follow it.
    EXPECT_EQ(rig.c.captionColorPanel->picker1()->color(), QColor(200, 10, 30));
    rig.composition.setCaptionColor(1, Qt::blue);
    // `answer` is still invalid, so this click only shows which colour the dialog would start from
    // and leaves the caption blue.
    QTest::mouseClick(picker2, Qt::LeftButton);
    EXPECT_EQ(asked, QColor(Qt::blue));
}

// Typed text stays as typed: a preset that starts with it is not filled in,
// neither in the field nor on the canvas.
TEST(CaptionEditing, TypedCaptionIsNotCompletedFromThePresets) {
    CaptionRig rig;
    QApplication::setActiveWindow(&rig.host);  // the completer works for the focus only
    for (SkinComboBox* combo : {rig.c.captionBar->caption1Combo(), rig.c.captionBar->caption2Combo()}) {
        combo->insertItemAt(1, u("hello world"));
        // The preset is in the list and the field is emptied before typing. A completer that fills
        // in the field would turn "he" into "hello world".
        combo->setText(QString());
        combo->setFocus();
        // Real key events are needed, because setting the text from code would not go through the
        // completer as typing does.
        QTest::keyClicks(combo, "he");
        EXPECT_EQ(combo->currentText(), u("he"));
    }
    EXPECT_EQ(rig.caption(1)->text(), u("he"));
    EXPECT_EQ(rig.caption(2)->text(), u("he"));
}

TEST(CaptionEditing, FontDialogSetsBothCaptionsWithItsStyleBits) {
    CaptionRig rig;
    CaptionBar* bar = rig.c.captionBar;
    QFont answer(skin::songFamily(), 23);
    answer.setBold(true);
    answer.setUnderline(true);
    QFont asked;
    bool cancel = false;
    // An empty optional stands for a cancelled dialog. `asked` keeps the font the dialog was
    // opened with.
    bar->chooseFont = [&](const QFont& initial) -> std::optional<QFont> {
        asked = initial;
        if (cancel) return std::nullopt;
        return answer;
    };
    bar->caption1Combo()->setText(u("一"));
    // Caption 2 still shows its design text, which differs from its combo box. Only because of
    // this difference does the later comparison prove that choosing a font copies the combo box's
    // text again.
    ASSERT_NE(rig.caption(2)->text(), bar->caption2Combo()->text());  // the design text

    QTest::mouseClick(bar->fontButton(), Qt::LeftButton);
    EXPECT_EQ(rig.state.CaptionFont.face, answer.family().toStdString());
    EXPECT_EQ(rig.state.CaptionFont.size, 23);
    // Bold counts 1 and underline 4, which gives 5. Italic and strikeout add the remaining 10
    // further down, for 15.
    EXPECT_EQ(rig.state.CaptionFont.style, 5);
    for (int tag : {1, 2}) {
        const QFont f = rig.caption(tag)->font();
        EXPECT_EQ(f.family(), answer.family()) << tag;
        EXPECT_EQ(f.pointSize(), 23) << tag;
        EXPECT_EQ(fontStyleBits(f), 5) << tag;
    }
    // Both captions take their combo box's text again.
    EXPECT_EQ(rig.caption(2)->text(), bar->caption2Combo()->text());
    EXPECT_EQ(bar->fontButton()->toolTip(), answer.family());
    // Only the tool tip names the chosen face. The button keeps its own 12 point font, so a large
    // or bold choice does not change how it is drawn.
    EXPECT_EQ(bar->fontButton()->font().family(), skin::songFamily());
    EXPECT_EQ(bar->fontButton()->font().pointSize(), 12);
    EXPECT_FALSE(bar->fontButton()->font().bold());

    // The next opening starts from the last choice; all four styles give 15.
    answer.setItalic(true);
    answer.setStrikeOut(true);
    QTest::mouseClick(bar->fontButton(), Qt::LeftButton);
    // `answer` was changed before the click, but the dialog must open with the earlier choice,
    // which the app had stored.
    EXPECT_EQ(asked.pointSize(), 23);
    EXPECT_TRUE(asked.underline());
    EXPECT_EQ(rig.state.CaptionFont.style, 15);

    cancel = true;
    // This text is set past the combo box, which still holds "一". If a cancelled dialog copied the
    // combo boxes again, "kept" would be lost.
    rig.composition.setCaptionText(0, u("kept"));
    QTest::mouseClick(bar->fontButton(), Qt::LeftButton);
    EXPECT_EQ(rig.state.CaptionFont.style, 15);
    EXPECT_EQ(rig.caption(1)->text(), u("kept"));
}

// Answers the next modal dialog of type D once it is open: `answer` sets its
// choice, then it is accepted, or rejected when `accept` is false.
template <typename D>
void answerNextDialog(std::function<void(D*)> answer, bool accept) {
    // Call this before the click that opens the dialog: the click returns only once the dialog is
    // closed, and the timer runs inside the dialog's own event loop.
    auto* poll = new QTimer;
    // The function has long returned when the timer fires, so the lambda holds `answer` and
    // `accept` by value. What `answer` itself refers to must live until the dialog is closed.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, accept] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        // Nothing suitable is open yet, so the timer stays and looks again 10 ms later.
        if (!dialog || !dialog->isVisible()) return;
        // The timer cannot be deleted on the spot, because this code runs inside its own signal.
        // One timer answers one dialog.
        poll->deleteLater();
        answer(dialog);
        accept ? dialog->accept() : dialog->reject();
    });
    poll->start(10);
}

TEST(CaptionEditing, TheRealFontAndColourDialogsReachTheCaptions) {
    CaptionRig rig;
    CaptionBar* bar = rig.c.captionBar;
    const QFont chosen(skin::songFamily(), 21);
    // The choice is prepared first and the click follows, once for each dialog.
    answerNextDialog<QFontDialog>([&](QFontDialog* d) { d->setCurrentFont(chosen); }, true);
    QTest::mouseClick(bar->fontButton(), Qt::LeftButton);
    EXPECT_EQ(rig.caption(1)->font().pointSize(), 21);
    EXPECT_EQ(rig.caption(2)->font().family(), chosen.family());
    EXPECT_EQ(bar->fontButton()->toolTip(), chosen.family());

    ColorPicker* picker1 = rig.c.captionColorPanel->picker1();
    answerNextDialog<QColorDialog>([](QColorDialog* d) { d->setCurrentColor(QColor(0, 128, 255)); }, true);
    QTest::mouseClick(picker1, Qt::LeftButton);
    EXPECT_EQ(rig.caption(1)->textColor(), QColor(0, 128, 255));
    EXPECT_EQ(picker1->color(), QColor(0, 128, 255));

    // Cancelled dialogs change nothing.
    answerNextDialog<QColorDialog>([](QColorDialog* d) { d->setCurrentColor(Qt::red); }, false);
    QTest::mouseClick(picker1, Qt::LeftButton);
    EXPECT_EQ(rig.caption(1)->textColor(), QColor(0, 128, 255));
    answerNextDialog<QFontDialog>([](QFontDialog* d) { d->setCurrentFont(QFont(skin::songFamily(), 9)); }, false);
    QTest::mouseClick(bar->fontButton(), Qt::LeftButton);
    EXPECT_EQ(rig.caption(1)->font().pointSize(), 21);
}

// The real dialog lists only the faces a family has. WenQuanYi, the
// captions' design face here, has no bold one: accepting it as it opens
// keeps the captions bold; a family with a bold face gets the face picked.
TEST(CaptionEditing, TheFontDialogKeepsTheStyleTheUserChose) {
    const QString dejaVu = u("DejaVu Sans");
    // The last two cases need a family that has a bold face. Without it, picking the regular or
    // the bold one would prove nothing.
    ASSERT_TRUE(QFontDatabase::styles(dejaVu).contains(u("Bold")));
    const struct {
        const char* name;
        std::function<void(QFontDialog*)> pick;
        bool bold;
    } cases[] = {
        {"design face accepted as it opens", [](QFontDialog*) {}, true},
        {"regular face of a family with a bold one",
         [&](QFontDialog* d) { d->setCurrentFont(QFont(dejaVu, 17)); }, false},
        {"bold face picked", [&](QFontDialog* d) { d->setCurrentFont(QFontDatabase::font(dejaVu, u("Bold"), 17)); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so each starts from the bold design font and without a stored
        // choice.
        CaptionRig rig;
        ASSERT_TRUE(rig.composition.caption(0).font.bold());
        answerNextDialog<QFontDialog>(c.pick, true);
        QTest::mouseClick(rig.c.captionBar->fontButton(), Qt::LeftButton);
        // Accepting the dialog stores a font even when nothing was changed in it.
        ASSERT_TRUE(rig.state.CaptionFont.isSet());
        // The lowest style bit is bold, the other styles are masked out.
        EXPECT_EQ(rig.state.CaptionFont.style & 1, c.bold ? 1 : 0);
        for (int i : {0, 1}) EXPECT_EQ(rig.composition.caption(i).font.bold(), c.bold) << i;
    }
}

// A face too long for the 64-pixel button is cut at its end with "…"; the
// whole name is in its tool tip.
TEST(CaptionEditing, FontButtonCutsALongFaceAtItsEnd) {
    CaptionRig rig;
    SkinButton* button = rig.c.captionBar->fontButton();
    const QString longFace = u("WenQuanYi Micro Hei");
    rig.c.captionBar->chooseFont = [&](const QFont&) { return std::optional<QFont>(QFont(longFace, 20)); };
    QTest::mouseClick(button, Qt::LeftButton);
    // The cut depends on the font it is measured with, so the button must have its own 12 points
    // and not the chosen 20.
    ASSERT_EQ(button->font().pointSize(), 12);
    EXPECT_EQ(button->toolTip(), longFace);
    const QString shown = button->text();
    EXPECT_TRUE(shown.endsWith(u("…"))) << shown.toStdString();
    // At least two letters of the name must remain before the "…", which is one character.
    EXPECT_GE(shown.size(), 3);
    // Without its last character, the "…", the shown text must be the unchanged beginning of the
    // name.
    EXPECT_TRUE(longFace.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(shown), button->width());
    // A short face shows whole.
    EXPECT_EQ(fontButtonText(*button, u("宋体")), u("宋体"));
}

TEST(CaptionEditing, WheelGrowsOnlyOnOneNotchTowardTheUserAndNeverBelowOnePoint) {
    CaptionRig rig;
    // Only an angle of exactly (0, -120) with no key and no button held makes the caption larger.
    // Every other wheel event in the table makes it smaller, even a larger turn in the same
    // direction or a sideways one with no vertical part.
    const struct {
        const char* name;
        QPoint angle;
        Qt::KeyboardModifiers keys;
        Qt::MouseButtons buttons;
        int change;
    } cases[] = {
        {"one notch toward the user", {0, -120}, Qt::NoModifier, Qt::NoButton, +1},
        {"one notch away", {0, 120}, Qt::NoModifier, Qt::NoButton, -1},
        {"two notches toward the user", {0, -240}, Qt::NoModifier, Qt::NoButton, -1},
        {"half a notch toward the user", {0, -60}, Qt::NoModifier, Qt::NoButton, -1},
        {"with Ctrl held", {0, -120}, Qt::ControlModifier, Qt::NoButton, -1},
        {"with the left button held", {0, -120}, Qt::NoModifier, Qt::LeftButton, -1},
        {"sideways", {-120, 0}, Qt::NoModifier, Qt::NoButton, -1},
    };
    // The rig is shared by all cases, so the sizes add up: one step up and six down leave each
    // caption 5 points below its start. The design size must therefore be at least 6, or the lower
    // limit would disturb the last cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int tag : {1, 2}) {
            SkinLabel* caption = rig.caption(tag);
            const QFont before = caption->font();
            wheel(caption, c.angle, c.keys, c.buttons);
            EXPECT_EQ(caption->font().pointSize(), before.pointSize() + c.change);
            EXPECT_EQ(caption->font().family(), before.family());
            // The wheel changes the size only; family and style must come through unchanged.
            EXPECT_EQ(fontStyleBits(caption->font()), fontStyleBits(before));
        }
    }
    SkinLabel* caption = rig.caption(1);
    QFont small = caption->font();
    small.setPointSize(2);
    rig.composition.setCaptionFont(0, small);
    // From 2 points the first notch gives 1, and the other two must leave it there.
    for (int i = 0; i < 3; ++i) wheel(caption, {0, 120});
    EXPECT_EQ(caption->font().pointSize(), 1);
    // One notch back gives 2 at once, so the notches spent at the limit were not saved up.
    wheel(caption, {0, -120});
    EXPECT_EQ(caption->font().pointSize(), 2);
}

TEST(CaptionEditing, ClearButtonsEmptyTheirLineAndTheFifthPressShowsTheOnlineCount) {
    CaptionRig rig;
    // The text is set in the composition and not in the combo box, and the button has to leave
    // both empty.
    rig.composition.setCaptionText(1, u("x"));
    QTest::mouseClick(rig.c.clearCaption2Button, Qt::LeftButton);
    EXPECT_EQ(rig.c.captionBar->caption2Combo()->text(), QString());
    EXPECT_EQ(rig.caption(2)->text(), QString());
    // Only presses of the first clear button are counted.
    EXPECT_EQ(rig.state.OnlineLabelPresses, 0);

    // The text is put back before each press, so every press has something to clear. The label
    // shows after the fifth press only; the sixth hides it again.
    for (int press = 1; press <= 6; ++press) {
        rig.c.captionBar->caption1Combo()->setText(u("text"));
        QTest::mouseClick(rig.c.clearCaption1Button, Qt::LeftButton);
        EXPECT_EQ(rig.state.OnlineLabelPresses, press);
        EXPECT_EQ(rig.caption(1)->text(), QString()) << press;
        EXPECT_EQ(rig.c.onlineLabel->isVisible(), press == 5) << press;
    }
}

TEST(CaptionEditing, OpenFolderButtonOpensTheCurrentGallery) {
    CaptionRig rig;
    testutil::SandboxDir run;
    // The folder is looked for below the run directory, so a sandbox keeps the test away from real
    // files.
    rig.state.RunDirectory = run.path();
    rig.c.galleryCombo->setText(u("默认图库"));
    FolderUrlCatcher catcher;
    // From here on, file addresses go to the catcher and no file manager opens.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QTest::mouseClick(rig.c.captionBar->openFolderButton(), Qt::LeftButton);
    // The handler is removed before the first check, since a failed ASSERT leaves the test at once
    // and the catcher is a local object that must not stay registered.
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    // The address ends with a slash after the gallery's name, and the comparison includes it.
    EXPECT_EQ(catcher.urls[0].toLocalFile(),
              QString::fromStdString((run.path() / "cache" / "My picture").string()) + u("/默认图库/"));
}

}  // namespace

#include "CaptionEditingTest.moc"
