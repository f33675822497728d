#pragma once

#include "platform/Notifier.h"

struct AssetControls;
struct AssetState;
class CaptionBar;
class Composition;

// "保存并复制" as the window runs it: the gallery of the gallery combo box,
// the size fields of the caption bar, the composition rendered without its
// editing marks, messages through `notify`.
class SaveAndCopy {
public:
    SaveAndCopy(AssetState& state, const AssetControls& lists, CaptionBar* bar, Composition& composition,
                Notifier notify);

    // Binds the caption bar's "保存并复制" button to run().
    void bindSaveButton();
    void run();

private:
    AssetState& state_;
    const AssetControls& lists_;
    CaptionBar* bar_;
    Composition& composition_;
    Notifier notify_;
};
