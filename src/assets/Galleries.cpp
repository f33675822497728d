/*
 * Saves the current texts of the body and gallery combo boxes to config.ini, one key at a time.
 */
#include "assets/Galleries.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "platform/Ini.h"
#include "platform/skin/SkinInputs.h"

void SaveListChoices(AppState& state, const MainWindowControls& controls) {
    ini::writeKey(state.configIni(), "combo box", "body", controls.bodyChoiceCombo->text().toStdString());
    // toStdString yields UTF-8, so a name like "默认图库" is passed on as UTF-8 bytes.
    ini::writeKey(state.configIni(), "combo box", "face", controls.galleryCombo->text().toStdString());
}
