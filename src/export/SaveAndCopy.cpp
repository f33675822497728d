#include "export/SaveAndCopy.h"

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/MessageWindow.h"
#include "assets/Galleries.h"
#include "canvas/CanvasWindow.h"
#include "captions/CaptionBar.h"
#include "composition/Renderer.h"
#include "export/SavePicture.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

void SavePicture(AppState& state, const MainWindowControls& c) {
    SaveServices services;
    services.ensureGalleryFolder = [&state, &c] { return EnsureGalleryFolder(state, c); };
    services.galleryName = [&c] { return c.galleryCombo->text(); };
    services.widthText = [&c] { return c.captionBar->widthEdit()->text(); };
    services.heightText = [&c] { return c.captionBar->heightEdit()->text(); };
    // The composition as it is saved: no handle dots, no caption handles or highlight.
    services.capture = [&c] { return renderComposition(c.canvasWindow->composition()); };
    services.showMessage = [](const QString& text, int ms) { ShowMessage(ms, QString(), QString(), text); };
    SavePicture(state, services);
}

void SetUpSaveAndCopy(AppState& state, const MainWindowControls& c) {
    QObject::connect(c.captionBar->saveButton(), &QPushButton::clicked, c.captionBar,
                     [&state, &c] { SavePicture(state, c); });
}
