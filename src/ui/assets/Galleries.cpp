/*
 * Keeps the gallery combo box, the gallery folders on disk and the face list in step. The combo
 * box text is the current choice, while ListedGallery and GalleryMode record what the face list
 * was last asked to show. A choice in the combo box loads that gallery directly; the button first
 * makes the folder and refills the combo box. Loading dispatches events, so the shared state is
 * set before a fill begins.
 */
#include "assets/Galleries.h"

#include "assets/AssetState.h"
#include "assets/AssetControls.h"
#include "assets/FolderListing.h"
#include "assets/PictureFill.h"
#include "platform/AssetFolder.h"
#include "platform/DesktopLinks.h"
#include "platform/Ini.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"


#include <vector>

namespace {

constexpr const char* kPicturesFolder = "My picture";

std::filesystem::path picturesRoot(const ProgramFolder& folder) { return folder.cacheDir() / kPicturesFolder; }

void onGalleryButton(AssetState& state, const AssetControls& c, const Notifier& notify) {
    // Comes before the refill so that a folder made just now is listed in the combo box too.
    if (!EnsureGalleryFolder(state, c, notify)) return;
    // The text is still empty here only when no gallery was found, so there is nothing to refill
    // with.
    if (!c.galleryCombo->text().isEmpty()) FillGalleryCombo(state, c);
    state.GalleryMode = FaceListSource::Gallery;
    LoadGallery(state, c, c.galleryCombo->text().toStdString());
}

}  // namespace

std::filesystem::path GalleryFolder(const ProgramFolder& state, const QString& name) {
    // Joined as text, so no name can replace the root the way an absolute
    // path would with operator/.
    if (name.isEmpty()) return picturesRoot(state);
    return std::filesystem::path(picturesRoot(state).string() + "/" + name.toStdString());
}

void SetUpGalleries(AssetState& state, const AssetControls& c, Notifier notify) {
    FillGalleryCombo(state, c);
    // The handlers hold references to state and c, so both must outlive the combo box and the
    // button; notify is moved into the button's handler.
    QObject::connect(c.galleryCombo, &QComboBox::activated, c.galleryCombo, [&state, &c](int) {
        state.GalleryMode = FaceListSource::Gallery;
        LoadGallery(state, c, c.galleryCombo->text().toStdString());
    });
    QObject::connect(c.galleryButton, &QPushButton::clicked, c.galleryButton,
                     [&state, &c, notify = std::move(notify)] { onGalleryButton(state, c, notify); });
}

void FillGalleryCombo(AssetState& state, const AssetControls& c) {
    std::vector<std::string> galleries;
    ListSubfolders(AssetFolder(state.cacheDir()), kPicturesFolder, galleries);
    if (c.galleryCombo->count() > 0) c.galleryCombo->removeAllItems();
    if (galleries.empty()) return;
    // Item positions count from 1 here: galleries[0] goes in at position 1.
    for (size_t k = 0; k < galleries.size(); ++k)
        c.galleryCombo->insertItemAt(static_cast<int>(k) + 1, QString::fromStdString(galleries[k]));
    if (c.galleryCombo->text().isEmpty()) c.galleryCombo->setText(DefaultGallery);
}

void LoadGallery(AssetState& state, const AssetControls& c, const std::string& name) {
    // Set before the fill, which dispatches events: a click meanwhile can load another gallery,
    // and the older fill then stops. Set afterwards, the older call would put its own name over
    // the newer one.
    state.ListedGallery = name;
    FillPictureList(*c.faceList, state.PictureGroup, state.FaceIcons, state.FacePictures, state.cacheDir(),
                    name.empty() ? std::string(kPicturesFolder) : std::string(kPicturesFolder) + "/" + name);
}

bool IsSafeGalleryName(const QString& name) {
    if (name.isEmpty() || name == "." || name == "..") return false;
    for (const QChar ch : name) {
        // Separators would make "a/b" two levels deep. Dots inside a longer name pass, so "a.b" is
        // accepted.
        if (ch == '/' || ch == '\\' || ch.category() == QChar::Other_Control) return false;
    }
    return true;
}

bool EnsureGalleryFolder(AssetState& state, const AssetControls& c, const Notifier& notify) {
    std::vector<std::string> galleries;
    ListSubfolders(AssetFolder(state.cacheDir()), kPicturesFolder, galleries);
    bool found = false;
    for (const auto& gallery : galleries) {
        if (c.galleryCombo->text().isEmpty()) {
            // found stays false here even if the default gallery has a folder; the code below
            // copes, as creating an existing directory does no harm.
            c.galleryCombo->setText(DefaultGallery);
            break;
        }
        // Exact comparison: a name differing only in letter case is new.
        if (c.galleryCombo->text() == QString::fromStdString(gallery)) {
            found = true;
            break;
        }
    }
    if (found) return true;
    const QString name = c.galleryCombo->text();
    // Still empty: there is no gallery at all, and pictures go straight into
    // cache/My picture itself (made when missing, one level only).
    if (name.isEmpty()) {
        std::error_code ec;
        const std::filesystem::path root = picturesRoot(state);
        std::filesystem::create_directory(root, ec);
        // Asks for the folder itself, because create_directory also returns false when it was
        // there already.
        return std::filesystem::is_directory(root, ec);
    }
    if (!IsSafeGalleryName(name)) {
        if (notify)
            notify(500, QString(), QString(),
                   QStringLiteral("图库名不能含有 / 、\\ 或控制字符，也不能是 . 或 .."));
        return false;
    }
    // One level only: a missing cache folder stays missing.
    std::error_code ec;
    const std::filesystem::path folder = GalleryFolder(state, name);
    std::filesystem::create_directory(folder, ec);
    // Only something that exists and is no folder, such as a file of that name, is refused here.
    if (!std::filesystem::is_directory(folder, ec) && std::filesystem::exists(folder, ec)) {
        if (notify) notify(500, QString(), QString(), QStringLiteral("图库“%1”不是文件夹，无法放入图片").arg(name));
        return false;
    }
    return true;
}

void RefreshListedGallery(AssetState& state, const AssetControls& c, const std::filesystem::path& savedInto) {
    // In FaceCategory mode the list shows a category's faces, which a refill would replace.
    if (state.GalleryMode != FaceListSource::Gallery) return;
    std::error_code ec;
    // Compares the folders on disk, not their spelling, so differently written paths to one folder
    // match. On an error it yields false and the list stays as it is.
    if (!std::filesystem::equivalent(GalleryFolder(state, QString::fromStdString(state.ListedGallery)), savedInto, ec))
        return;
    // The argument is the very field LoadGallery assigns to; that self-assignment keeps the name,
    // and the folder text is built from it before the fill starts.
    LoadGallery(state, c, state.ListedGallery);
}

void OpenGalleryFolder(AssetState& state, const AssetControls& c, const Notifier& notify) {
    // The combo box text decides, not ListedGallery, so this can be another folder than the one
    // the face list shows.
    const QString name = c.galleryCombo->text();
    openFolder(GalleryFolder(state, name).string(), notify);
}

void SaveListChoices(AssetState& state, const AssetControls& controls) {
    // Texts are stored, not item numbers, so a choice does not depend on the order of the lists.
    ini::writeKey(state.configIni(), "combo box", "body", controls.bodyChoiceCombo->text().toStdString());
    ini::writeKey(state.configIni(), "combo box", "face", controls.galleryCombo->text().toStdString());
}
