#include "export/SaveAndCopy.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MessageWindow.h"
#include "assets/Galleries.h"
#include "canvas/CanvasWindow.h"
#include "canvas/HandleOverlay.h"
#include "captions/CaptionBar.h"
#include "export/CanvasCapture.h"
#include "export/SavePicture.h"
#include "platform/CartoonBox.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

#include <memory>
#include <vector>

namespace {

// The box's handle dots (ids 1 to 8) are editing marks, not part of the
// picture: hidden while the capture draws the box and shown again after.
// Hiding only schedules a repaint, so the screen never shows the switch.
std::function<void(bool)> boxMarksHider(const MainWindowControls& c) {
    CartoonBox* box = c.canvasWindow ? c.canvasWindow->box() : nullptr;
    if (!box) return {};
    auto hidden = std::make_shared<std::vector<int>>();
    return [box, hidden](bool hide) {
        if (hide) {
            for (int id = 1; id <= 8; ++id) {
                if (!box->isObjectVisible(id)) continue;
                box->setObjectVisible(id, false);
                hidden->push_back(id);
            }
        } else {
            for (int id : *hidden) box->setObjectVisible(id, true);
            hidden->clear();
        }
    };
}

}  // namespace

void SavePicture(AppState& state, const MainWindowControls& c) {
    SaveServices services;
    services.ensureGalleryFolder = [&state, &c] { return EnsureGalleryFolder(state, c); };
    services.galleryName = [&c] { return c.galleryCombo->text(); };
    services.widthText = [&c] { return c.captionBar->widthEdit()->text(); };
    services.heightText = [&c] { return c.captionBar->heightEdit()->text(); };
    services.capture = [&c] { return renderCanvasArea(c.canvasWindow, c.handleOverlay, boxMarksHider(c)); };
    services.showMessage = [](const QString& text, int ms) { ShowMessage(ms, QString(), QString(), text); };
    SavePicture(state, services);
}

void SetUpSaveAndCopy(AppState& state, const MainWindowControls& c) {
    QObject::connect(c.captionBar->saveButton(), &QPushButton::clicked, c.captionBar,
                     [&state, &c] { SavePicture(state, c); });
}
