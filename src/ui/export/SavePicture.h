#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <filesystem>
#include <functional>

#include "export/PictureExport.h"

struct ProgramFolder;

// What the width and height fields ask for. When either field is empty
// (or holds only spaces) the 400 x 400 picture is saved as it is, whatever
// the other holds. Two filled fields must both hold a whole number from 1 to
// kMaxOutputSide (spaces around it allowed) for a scaled save; otherwise the
// save is refused and nothing is saved.
struct OutputSize {
    enum Kind { Unscaled, Scaled, Refused };
    Kind kind = Unscaled;
    int width = 0;
    int height = 0;
};
OutputSize parseOutputSize(const QString& widthText, const QString& heightText);

// Number of files (not folders) matching "*.jpg" or "*.gif" as the listings
// match them: saved stills and moving pictures share one count. Counted
// without dispatching events: no other handler runs mid-save.
int countSavedPictures(const std::filesystem::path& folder);
// The number of the next picture: that count + 1, or the next number after
// it that neither "<n>.jpg" nor "<n>.gif" holds yet.
int nextPictureNumber(const std::filesystem::path& folder);

// Everything the save needs from the windows around it, so that it runs the
// same with the real windows, with a composed picture and in tests.
struct SaveServices {
    // Makes the gallery's folder; false when the name was refused (the
    // refusal has been shown), which ends the save.
    std::function<bool()> ensureGalleryFolder;
    std::function<QString()> galleryName;
    std::function<QString()> widthText;
    std::function<QString()> heightText;
    // What the canvas shows, drawn by the export pipeline at the size and
    // in the format asked for (exportComposition); empty bytes (and no first
    // frame when it could not even be drawn) on failure.
    std::function<ExportedPicture(const ExportRequest&)> exportPicture;
    // Whether a shown picture moves; then the save is a moving picture.
    std::function<bool()> moves;
    // Where a moving picture is made: when set, away from the caller (on a
    // worker, from a copy of the picture), `done` being called later on the
    // caller's thread with what it made, or never when the window went
    // meanwhile; when unset, in place by exportPicture.
    std::function<void(const ExportRequest&, std::function<void(const ExportedPicture&)> done)> exportMovingAway;
    // Told of every save's end, whether it ended at once or later.
    std::function<void(const struct SaveResult&)> finished;
    // Shows a message and returns when it has closed itself after ms.
    std::function<void(const QString& text, int ms)> showMessage;
};

struct SaveResult {
    bool saved = false;
    // The moving picture is being made away from the caller; `finished`
    // gets the outcome.
    bool pending = false;
    int number = 0;
    std::filesystem::path file;
    QByteArray jpeg;          // the bytes written, for a still
    QByteArray gif;           // the bytes written, for a moving picture
    QString message;          // what the user was shown
};

extern const char* const kSavedMessage;  // "亲~ 已经保存好啦~"
constexpr int kSavedMessageMs = 500;
constexpr int kFailureMessageMs = 2500;

// Saves what the canvas shows as the next numbered JPEG of the current
// gallery (an animated GIF when a shown picture moves), puts it on the
// clipboard and confirms with a 500 ms message (longer when it says how a
// moving picture was made smaller).
// Never overwrites a picture; on any failure nothing is written, the
// clipboard keeps what it held and the message says why. The number is the
// next free one when the file is written, so a save made meanwhile never
// takes it.
SaveResult SavePicture(const ProgramFolder& program, const SaveServices& services);

// Puts picture bytes (any format the decoder reads) on the clipboard as an
// image; bytes that are no picture leave the clipboard as it was. A picture
// already decoded goes through offerPictureOnClipboard.
void CopyPictureToClipboard(const QByteArray& picture);
