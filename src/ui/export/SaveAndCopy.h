#pragma once

#include "platform/Notifier.h"

#include <QString>

#include <functional>
#include <memory>

struct AssetControls;
struct AssetState;
class CaptionBar;
class Composition;
struct ExportRequest;
struct ExportedPicture;

// "保存并复制" as the window runs it: the gallery of the gallery combo box,
// the size fields of the caption bar, the composition rendered without its
// editing marks, messages through `notify`. A moving picture is made on a
// worker from a copy of the composition, so the canvas goes on playing;
// a save that takes more than half a second shows its progress on the save
// button until it is written.
class SaveAndCopy {
public:
    SaveAndCopy(AssetState& state, const AssetControls& lists, CaptionBar* bar, Composition& composition,
                Notifier notify);
    ~SaveAndCopy();

    // Binds the caption bar's "保存并复制" button to run().
    void bindSaveButton();
    // Starts a save; while a moving picture is still being made, a further
    // run does nothing.
    void run();
    bool busy() const { return busy_; }

    // A save that runs this long shows its progress.
    static constexpr int kProgressAfterMs = 500;

private:
    struct Away;
    AssetState& state_;
    const AssetControls& lists_;
    CaptionBar* bar_;
    Composition& composition_;
    Notifier notify_;
    bool busy_ = false;
    bool progressShown_ = false;
    QString savedText_;  // the save button's own text
    // Shared with the worker's answers, which find it false once this is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void exportAway(const ExportRequest& request, std::function<void(const ExportedPicture&)> done);
    void showProgress(int percent);
    void endProgress();
};
