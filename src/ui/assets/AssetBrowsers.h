#pragma once

#include <string>

struct AssetState;
struct AssetControls;

// The body and face browsers of MainWindow: category lists (one text row per
// category folder), picture lists (one tile per picture file) and the body
// choice combo box. Item k of a picture list stands for entry k of the
// state's pictures and icons of that side. The item clicks of the picture
// lists belong to the canvas.

// Run by MainWindow as it is made, in this order.
void InitialisePictureGroup(AssetState& state);
void SetUpBodyList(AssetState& state, const AssetControls& c);
void SetUpFaceList(AssetState& state, const AssetControls& c);
void FillBodyCategories(AssetState& state, const AssetControls& c);
void FillFaceCategories(AssetState& state, const AssetControls& c);
void GiveListsCommonLook(const AssetControls& c);

// Fills the body list with the bodies of a category; an empty choice means
// "no face".
void LoadBodyList(AssetState& state, const AssetControls& c, const std::string& category,
                  const std::string& choice);
// Fills the face list with the faces of a category (GalleryMode := FaceCategory).
void LoadFaceList(AssetState& state, const AssetControls& c, const std::string& category);

// Shows the faces of `category` in the face list with its row selected, as a
// click on the row does; a category made since the start first gets a row at
// the end of the list.
void ShowFaceCategory(AssetState& state, const AssetControls& c, const std::string& category);

// The body choice names, items 1 and 2 of the body combo box.
inline constexpr const char* kNoFace = "no face";
inline constexpr const char* kHaveFace = "have face";
