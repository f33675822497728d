/*
 * Connects the window's widgets and composition to the save routine. Each run wraps them in
 * callbacks, so the save routine needs no widget itself, and after a successful save the gallery
 * listing is refreshed.
 */
#include "export/SaveAndCopy.h"

#include "assets/AssetControls.h"
#include "assets/AssetState.h"
#include "assets/Galleries.h"
#include "captions/CaptionBar.h"
#include "composition/Composition.h"
#include "export/PictureExport.h"
#include "export/SavePicture.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

SaveAndCopy::SaveAndCopy(AssetState& state, const AssetControls& lists, CaptionBar* bar, Composition& composition,
                         Notifier notify)
    : state_(state), lists_(lists), bar_(bar), composition_(composition), notify_(std::move(notify)) {}

void SaveAndCopy::bindSaveButton() {
    // With bar_ as context the connection ends when the bar is destroyed; this object must exist
    // as long as clicks can arrive.
    QObject::connect(bar_->saveButton(), &QPushButton::clicked, bar_, [this] { run(); });
}

void SaveAndCopy::run() {
    // The callbacks read the fields when called, so they see the text as it is during this save.
    SaveServices services;
    services.ensureGalleryFolder = [this] { return EnsureGalleryFolder(state_, lists_, notify_); };
    services.galleryName = [this] { return lists_.galleryCombo->text(); };
    services.widthText = [this] { return bar_->widthEdit()->text(); };
    services.heightText = [this] { return bar_->heightEdit()->text(); };
    // The composition as it is saved: no handle dots, caption handles or highlight.
    services.exportPicture = [this](const ExportRequest& request) { return exportComposition(composition_, request); };
    services.moves = [this] { return composition_.moves(); };
    services.showMessage = [this](const QString& text, int ms) {
        if (notify_) notify_(ms, QString(), QString(), text);
    };
    const SaveResult saved = SavePicture(state_, services);
    // The folder comes from the written file, not from the combo box.
    if (saved.saved) RefreshListedGallery(state_, lists_, saved.file.parent_path());
}
