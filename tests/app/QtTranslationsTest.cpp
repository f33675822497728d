/*
 * Builds real Qt widgets after installQtChinese() and looks in them for the texts of Qt's Chinese
 * catalogue. A second translator, loaded but never installed, supplies the expected strings. The
 * order matters: the English locale is set first, then the translator is installed, then the
 * widgets are made, because they take their texts when they are built.
 */
#include "app/QtTranslations.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every text shown by a widget and its children: labels, group titles,
// buttons, menu items.
QStringList shownTexts(QWidget& w) {
    QStringList texts;
    for (auto* label : w.findChildren<QLabel*>()) texts << label->text();
    for (auto* group : w.findChildren<QGroupBox*>()) texts << group->title();
    for (auto* button : w.findChildren<QAbstractButton*>()) texts << button->text();
    if (auto* menu = qobject_cast<QMenu*>(&w)) {
        // A menu text may carry its shortcut after a tab: "&Undo\tCtrl+Z" is cut to "&Undo", the
        // form the catalogue holds.
        for (QAction* a : menu->actions()) texts << a->text().section(u'\t', 0, 0);
    }
    return texts;
}

}  // namespace

// Under an English locale the standard buttons, a text field's context menu
// and the colour and font dialogs show Qt's own Chinese texts. The expected
// texts are read from the installed catalogue, not guessed.
TEST(QtTranslations, QtsOwnTextsAreChineseWhateverTheLocale) {
    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        << "Qt's Chinese catalogue is not installed";

    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTranslator* installed = installQtChinese(*qApp);
    ASSERT_NE(installed, nullptr);
    // Deleting a translator also removes it from the application. Declared before the widgets, it
    // outlives them.
    const std::unique_ptr<QTranslator> removeAfterwards(installed);

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QLineEdit field;
    const std::unique_ptr<QMenu> fieldMenu(field.createStandardContextMenu());
    QColorDialog colours;
    // A native dialog would have no Qt child widgets to read the texts from.
    colours.setOption(QColorDialog::DontUseNativeDialog);
    QFontDialog fonts;
    fonts.setOption(QFontDialog::DontUseNativeDialog);

    struct Case {
        const char* where;
        QWidget* widget;
        const char* context;
        const char* source;
    };
    const Case cases[] = {
        {"OK button", &buttons, "QPlatformTheme", "OK"},
        {"Cancel button", &buttons, "QPlatformTheme", "Cancel"},
        {"text field menu", fieldMenu.get(), "QLineEdit", "&Undo"},
        {"text field menu", fieldMenu.get(), "QLineEdit", "Select All"},
        {"colour dialog", &colours, "QColorDialog", "&Basic colors"},
        {"colour dialog buttons", &colours, "QPlatformTheme", "OK"},
        {"font dialog", &fonts, "QFontDialog", "&Font"},
        {"font dialog", &fonts, "QFontDialog", "Sample"},
    };
    for (const Case& c : cases) {
        const QString chinese = catalogue.translate(c.context, c.source);
        // An unknown context or source gives an empty string, which any widget without text would
        // match, so it must stop the test here.
        ASSERT_FALSE(chinese.isEmpty()) << c.context << " " << c.source << " has no translation";
        EXPECT_TRUE(shownTexts(*c.widget).contains(chinese))
            << c.where << " does not show \"" << chinese.toStdString() << "\"; it shows: "
            << shownTexts(*c.widget).join(" | ").toStdString();
    }
    // The default locale belongs to the whole process, so later tests need the old one back.
    QLocale::setDefault(before);
}
