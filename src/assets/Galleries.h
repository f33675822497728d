#pragma once

struct AppState;
struct MainWindowControls;

// Galleries: folders of saved pictures under cache/My picture, chosen with
// the gallery combo box and shown in the face list.

// Writes [combo box] body (the body choice) and face (the gallery name) into
// config.ini; writes nothing when the config folder is missing.
void SaveListChoices(AppState& state, const MainWindowControls& controls);
