#pragma once

#include "platform/ImageGroup.h"
#include "platform/ProgramFolder.h"

#include <QByteArray>

#include <string>
#include <vector>

// What the face list shows: a face category's faces or a gallery's saved
// pictures.
enum class FaceListSource { FaceCategory, Gallery };

// What the body and face browsers keep: the categories, the pictures and
// icons of the lists, the body choice and what the face list shows
// (GalleryMode). The canvas reads the pictures and the mode when a list item
// is clicked.
struct AssetState : virtual ProgramFolder {
    // Kept in one place, never assigned: the program folder it shares with
    // the other parts of the state is a virtual base.
    AssetState() = default;
    AssetState& operator=(const AssetState&) = delete;

    FaceListSource GalleryMode = FaceListSource::FaceCategory;
    // The gallery the face list was last filled from (LoadGallery).
    std::string ListedGallery;
    std::vector<int> FaceIcons;
    std::vector<QByteArray> FacePictures;
    ImageGroup PictureGroup;
    int SelectedBodyCategory = 0;
    std::vector<std::string> BodyCategories;
    std::vector<int> BodyIcons;
    std::vector<QByteArray> BodyPictures;
    // Where each of BodyPictures was read, so that a body's template file
    // beside it is found.
    std::vector<std::string> BodyFiles;
    std::string SavedBodyChoice;
    std::vector<std::string> FaceCategories;
};
