#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Offers a picture on the clipboard: as an image in every format Qt writes,
// and as the given JPEG bytes (when not empty) under image/jpeg, so that the
// saved file itself is pasted. A null picture leaves the clipboard as it was.
void offerPictureOnClipboard(const QImage& picture, const QByteArray& jpeg = {});

// Offers a JPEG file image as itself and as the picture it decodes to. The
// decoding waits until a program asks for the picture, so a save that no one
// pastes does not pay for it.
void offerJpegOnClipboard(const QByteArray& jpeg);

// Offers a saved moving picture: the GIF bytes as image/gif, the saved
// file as text/uri-list (what chat programs paste a moving picture from)
// and the first frame as an image (image/png first).
void offerGifOnClipboard(const QByteArray& gif, const QString& file, const QImage& firstFrame);

// What became of the offered picture when the program ended.
enum class ClipboardAtEnd {
    NotOurs,          // the clipboard holds something else (or nothing of ours)
    NotX11,           // not on X11: the platform keeps it or not, as it does
    ManagerTakesIt,   // a clipboard manager runs; Qt hands the picture to it
    Kept,             // the clipboard left this program: to the keeper (or to
                      // another program that took it meanwhile)
    KeeperFailed,     // the keeper did not start or did not take the clipboard
};

// At the end of the program, while Qt still runs: when the clipboard still
// holds the picture last offered and no clipboard manager runs on this X11
// desktop, hands the picture (PNG, and the JPEG bytes when there were some)
// to the keeper program, which goes on offering it until another program
// takes the clipboard over; a moving picture keeps its GIF and file too.
// Returns once the keeper has taken the clipboard,
// has given up, or after a few seconds.
ClipboardAtEnd keepClipboardAfterEnd(const QString& keeperProgram);

// The keeper program beside the running program.
QString clipboardKeeperProgram();
