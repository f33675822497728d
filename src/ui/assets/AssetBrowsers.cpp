/*
 * Fills the body and face lists and their category lists from the folders under the cache folder,
 * and loads the matching pictures when a category or body choice is picked. Item n of a category
 * list stands for element n - 1 of the matching vector in AssetState, so both must grow together.
 * The signal handlers keep references to the state and the controls, which must outlive the lists.
 */
#include "assets/AssetBrowsers.h"

#include "assets/AssetState.h"
#include "assets/AssetControls.h"
#include "assets/FolderListing.h"
#include "platform/AssetFolder.h"
#include "assets/PictureFill.h"
#include "platform/Ini.h"
#include "platform/skin/IconList.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"

#include <algorithm>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void setUpPictureList(AssetState& state, IconList* list) {
    list->setItemSize(85, 85);
    list->setShowsText(false);
    // Both picture lists are given the same image group, held in the state.
    list->setImageGroup(&state.PictureGroup);
}

void setUpTextList(const AssetControls& c, IconList* list, int width) {
    list->setItemSize(width, 25);
    list->setShowsText(true);
    list->setTextColor(QColor(255, 255, 255));
    list->setTextFont(c.fontSourceLabel->font());
}

// The mouse wheel scrolls the list under the mouse at once: entering a list
// gives it the keyboard focus, leaving takes it away again.
void focusFollowsMouse(IconList* list) {
    QObject::connect(list, &IconList::mouseEntered, list, [list] { list->setFocus(Qt::MouseFocusReason); });
    QObject::connect(list, &IconList::mouseLeft, list, [list] {
        if (list->hasFocus()) list->clearFocus();
    });
}

// Appends without clearing, so ShowFaceCategory can use it to add a single name; filling twice
// would list the names twice.
void fillCategoryList(IconList* list, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        const int item = list->appendItem(false);
        list->setItemText(item, q(name), false);
    }
    list->redraw();
}

void onBodyChoiceChanged(AssetState& state, const AssetControls& c) {
    const QString first = c.bodyChoiceCombo->itemTextAt(1);
    // 0 means that no category has been clicked yet; the first one is showing then, so the choice
    // applies to it.
    if (state.SelectedBodyCategory == 0) state.SelectedBodyCategory = 1;
    // Any typed text other than the first choice counts as the second.
    const QString choice = c.bodyChoiceCombo->text() == first ? first : c.bodyChoiceCombo->itemTextAt(2);
    LoadBodyList(state, c, c.bodyCategoryList->itemText(state.SelectedBodyCategory).toStdString(),
                 choice.toStdString());
}

}  // namespace

void InitialisePictureGroup(AssetState& state) { state.PictureGroup.initialise(); }

void SetUpBodyList(AssetState& state, const AssetControls& c) {
    setUpPictureList(state, c.bodyList);
    focusFollowsMouse(c.bodyList);

    SkinComboBox* combo = c.bodyChoiceCombo;
    combo->insertItemAt(1, q(kNoFace));
    combo->insertItemAt(2, q(kHaveFace));
    state.SavedBodyChoice = ini::readKey(state.configIni(), "combo box", "body");
    // Nothing saved, or kNoFace, restores the first choice; any other saved text restores the
    // second, even if it is not kHaveFace word for word.
    const bool second = !state.SavedBodyChoice.empty() && state.SavedBodyChoice != kNoFace;
    combo->setText(combo->itemTextAt(second ? 2 : 1));
    // QComboBox emits activated for the user's choices only, so restoring the text above loads no
    // bodies.
    QObject::connect(combo, &QComboBox::activated, combo, [&state, &c](int) { onBodyChoiceChanged(state, c); });
}

void SetUpFaceList(AssetState& state, const AssetControls& c) {
    setUpPictureList(state, c.faceList);
    focusFollowsMouse(c.faceList);
}

void FillBodyCategories(AssetState& state, const AssetControls& c) {
    IconList* list = c.bodyCategoryList;
    setUpTextList(c, list, 78);
    focusFollowsMouse(list);
    QObject::connect(list, &IconList::itemClicked, list, [&state, &c](int item) {
        state.SelectedBodyCategory = item;
        c.bodyCategoryList->selectExclusive(item);
        // An item outside the vector's range still becomes the selection but loads nothing; the
        // check also keeps item - 1 from wrapping round in the cast to size_t.
        if (item >= 1 && item <= static_cast<int>(state.BodyCategories.size()))
            LoadBodyList(state, c, state.BodyCategories[static_cast<size_t>(item - 1)], c.bodyChoiceCombo->text().toStdString());
    });

    ListSubfolders(AssetFolder(state.cacheDir()), "body", state.BodyCategories);
    // Without categories the lists stay empty, and front() below must not be reached.
    if (state.BodyCategories.empty()) return;
    fillCategoryList(list, state.BodyCategories);
    // At start the first category's "no face" bodies show, whatever choice
    // the combo box restored.
    LoadBodyList(state, c, state.BodyCategories.front(), "");
}

void FillFaceCategories(AssetState& state, const AssetControls& c) {
    IconList* list = c.faceCategoryList;
    setUpTextList(c, list, 106);
    focusFollowsMouse(list);
    QObject::connect(list, &IconList::itemClicked, list, [&state, &c](int item) {
        // Set before the range check, so the mode changes even when the item has no category to
        // load.
        state.GalleryMode = FaceListSource::FaceCategory;
        c.faceCategoryList->selectExclusive(item);
        if (item >= 1 && item <= static_cast<int>(state.FaceCategories.size()))
            LoadFaceList(state, c, state.FaceCategories[static_cast<size_t>(item - 1)]);
    });

    ListSubfolders(AssetFolder(state.cacheDir()), "face", state.FaceCategories);
    if (state.FaceCategories.empty()) return;
    fillCategoryList(list, state.FaceCategories);
    // Loads the first category's faces without selecting its item; PictureDrops counts a missing
    // selection as item 1, which matches.
    LoadFaceList(state, c, state.FaceCategories.front());
}

void GiveListsCommonLook(const AssetControls& c) {
    c.bodyList->takeSkinOf(*c.faceList);
    c.faceCategoryList->takeSkinOf(*c.bodyCategoryList);
    // The layer list is optional, unlike the other lists here.
    if (c.layerList) c.layerList->takeSkinOf(*c.bodyCategoryList);
}

// An empty choice falls back to kNoFace, so the path always has three parts: category "cat" and no
// choice give "body/cat/" followed by kNoFace.
void LoadBodyList(AssetState& state, const AssetControls& c, const std::string& category,
                  const std::string& choice) {
    // Plain text joins: a name is one path component below the body folder.
    const std::string folder = "body/" + category + "/" + (choice.empty() ? std::string(kNoFace) : choice);
    FillPictureList(*c.bodyList, state.PictureGroup, state.BodyIcons, state.BodyPictures, state.cacheDir(), folder,
                    &state.BodyFiles);
}

// Setting the mode here covers callers that did not come through a click, and tells PictureDrops
// that the face list may be reloaded after a copy.
void LoadFaceList(AssetState& state, const AssetControls& c, const std::string& category) {
    state.GalleryMode = FaceListSource::FaceCategory;
    FillPictureList(*c.faceList, state.PictureGroup, state.FaceIcons, state.FacePictures, state.cacheDir(),
                    "face/" + category);
}

// Selects the category and loads it, first adding the name at the end when it is new. A name
// already there is not added again, so calling this repeatedly is harmless.
void ShowFaceCategory(AssetState& state, const AssetControls& c, const std::string& category) {
    const auto& names = state.FaceCategories;
    auto at = std::find(names.begin(), names.end(), category);
    if (at == names.end()) {
        state.FaceCategories.push_back(category);
        fillCategoryList(c.faceCategoryList, {category});
        // push_back may move the vector's storage and invalidate the old iterator, so it is taken
        // anew.
        at = state.FaceCategories.end() - 1;
    }
    // The distance from begin() counts from 0 and the list from 1: the third category has distance
    // 2 and is item 3.
    c.faceCategoryList->selectExclusive(static_cast<int>(at - state.FaceCategories.begin()) + 1);
    LoadFaceList(state, c, category);
}
