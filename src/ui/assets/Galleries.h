#pragma once

#include <QString>

#include <filesystem>
#include <string>

#include "platform/Notifier.h"

struct AssetControls;
struct AssetState;
struct ProgramFolder;

// Galleries: folders of saved pictures under cache/My picture, chosen with
// the gallery combo box and shown in the face list.

// The gallery name the combo box takes when its text is empty.
inline const QString DefaultGallery = QStringLiteral("默认图库");

// Run by MainWindow as it is made: fills the gallery combo box and wires the combo box and
// the gallery button.
void SetUpGalleries(AssetState& state, const AssetControls& c, Notifier notify);

// Refills the combo box with the gallery folders in listing order; an empty
// text then becomes DefaultGallery. Without galleries the combo box is left
// empty and its text unchanged.
void FillGalleryCombo(AssetState& state, const AssetControls& c);

// Fills the face list with the gallery's pictures (as ListFiles lists them); GalleryMode is
// left as it is.
void LoadGallery(AssetState& state, const AssetControls& c, const std::string& name);

// Makes sure the gallery named by the combo box has its folder (an empty text
// with galleries present becomes DefaultGallery; with none it stays empty and
// names cache/My picture itself, which is made when missing). A typed name is
// one path component: a name with "/" or "\", "." or "..", or control
// characters is refused with a message through `notify` and no folder is
// made; so is a name that a file, not a folder, already holds. Returns false
// when refused.
bool EnsureGalleryFolder(AssetState& state, const AssetControls& c, const Notifier& notify);

// Whether a typed gallery name can name a folder of its own.
bool IsSafeGalleryName(const QString& name);

// The folder of a gallery; the empty name is cache/My picture itself.
std::filesystem::path GalleryFolder(const ProgramFolder& folder, const QString& name);

// After a picture was saved into `savedInto`: refills the face list when it
// lists that gallery, so the new picture shows at once.
void RefreshListedGallery(AssetState& state, const AssetControls& c, const std::filesystem::path& savedInto);

// Opens the current gallery's folder (or cache/My picture when the combo box
// text is empty) in the system's file browser; `notify` says so when there
// is none.
void OpenGalleryFolder(AssetState& state, const AssetControls& c, const Notifier& notify);

// Writes [combo box] body (the body choice) and face (the gallery name) into
// config.ini; writes nothing when the config folder is missing.
void SaveListChoices(AssetState& state, const AssetControls& controls);
