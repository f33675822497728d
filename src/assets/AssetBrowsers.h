#pragma once

#include <string>

struct AppState;
struct MainWindowControls;

// The body and face browsers of MainWindow: category lists (one text row per
// category folder), picture lists (one tile per picture file) and the body
// choice combo box. Item k of a picture list stands for entry k of the
// state's pictures and icons of that side. The item clicks of the picture
// lists belong to the canvas.

// Run by MainWindow as it is made, in this order.
void InitialisePictureGroup(AppState& state);
void SetUpBodyList(AppState& state, const MainWindowControls& c);
void SetUpFaceList(AppState& state, const MainWindowControls& c);
void FillBodyCategories(AppState& state, const MainWindowControls& c);
void FillFaceCategories(AppState& state, const MainWindowControls& c);
void GiveListsCommonLook(const MainWindowControls& c);

// Fills the body list with the bodies of a category; an empty choice means
// "no face".
void LoadBodyList(AppState& state, const MainWindowControls& c, const std::string& category,
                  const std::string& choice);
// Fills the face list with the faces of a category (GalleryMode := 0).
void LoadFaceList(AppState& state, const MainWindowControls& c, const std::string& category);

// The body choice names, items 1 and 2 of the body combo box.
inline constexpr const char* kNoFace = "no face";
inline constexpr const char* kHaveFace = "have face";
