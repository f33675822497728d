#pragma once

#include <QString>

#include <filesystem>
#include <string>

struct AppState;
struct MainWindowControls;

// Galleries: folders of saved pictures under cache/My picture, chosen with
// the gallery combo box and shown in the face list.

// The gallery name the combo box takes when its text is empty.
inline const QString DefaultGallery = QStringLiteral("默认图库");

// Run by MainWindow as it is made: fills the gallery combo box and wires the combo box and
// the gallery button.
void SetUpGalleries(AppState& state, const MainWindowControls& c);

// Refills the combo box with the gallery folders in listing order; an empty
// text then becomes DefaultGallery. Without galleries the combo box is left
// empty and its text unchanged.
void FillGalleryCombo(AppState& state, const MainWindowControls& c);

// Fills the face list with the gallery's "*.jpg" pictures; GalleryMode is
// left as it is.
void LoadGallery(AppState& state, const MainWindowControls& c, const std::string& name);

// Makes sure the gallery named by the combo box has its folder (an empty text
// with galleries present becomes DefaultGallery). A typed name is one path
// component: a name with "/" or "\", "." or "..", or control characters is
// refused with a message and no folder is made. Returns false when refused.
bool EnsureGalleryFolder(AppState& state, const MainWindowControls& c);

// Whether a typed gallery name can name a folder of its own.
bool IsSafeGalleryName(const QString& name);

// The folder of a gallery; the empty name is cache/My picture itself.
std::filesystem::path GalleryFolder(const AppState& state, const QString& name);

// Opens the current gallery's folder (or cache/My picture when the combo box
// text is empty) in the system's file browser.
void OpenGalleryFolder(AppState& state, const MainWindowControls& c);

// Writes [combo box] body (the body choice) and face (the gallery name) into
// config.ini; writes nothing when the config folder is missing.
void SaveListChoices(AppState& state, const MainWindowControls& controls);
