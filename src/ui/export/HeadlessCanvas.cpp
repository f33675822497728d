/*
 * Runs a save with no window: the answers SavePicture would get from input fields come from this
 * function's arguments, and the picture from exportComposition.
 */
#include "export/HeadlessCanvas.h"

#include "assets/Galleries.h"
#include "composition/Composition.h"
#include "export/PictureExport.h"

SaveResult saveComposition(const ProgramFolder& program, Composition& composition, const QString& galleryName,
                           const QString& widthText, const QString& heightText,
                           const std::function<void(const QString&, int)>& showMessage) {
    // The callbacks capture the parameters by reference, so they are valid only until this
    // function returns.
    SaveServices services;
    services.ensureGalleryFolder = [&program, &galleryName] {
        std::error_code ec;
        // Makes only the last folder of the path; one already there sets no error.
        std::filesystem::create_directory(GalleryFolder(program, galleryName), ec);
        return true;
    };
    services.galleryName = [&galleryName] { return galleryName; };
    services.widthText = [&widthText] { return widthText; };
    services.heightText = [&heightText] { return heightText; };
    services.exportPicture = [&composition](const ExportRequest& request) { return exportComposition(composition, request); };
    services.moves = [&composition] { return composition.moves(); };
    services.showMessage = showMessage;
    return SavePicture(program, services);
}
