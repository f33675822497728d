#pragma once

#include <cstddef>
#include <cstdint>

// What one picture, one scene and one request may cost: every bound on the
// work and memory of reading, drawing and writing pictures, kept in one
// place so that the window, the face tools, the composer and its service
// refuse the same things, and every message that names a limit prints it
// from here.

// ---- pictures read ------------------------------------------------------

// Any picture file: a body, a face, a photo, a dropped or pasted picture, a
// scene's picture.
inline constexpr std::int64_t kMaxPictureFileBytes = 64LL * 1024 * 1024;
// A picture's stored size: at most this many pixels (200 MB as 32-bit
// pixels when decoded whole; a JPEG shown smaller decodes at a fraction),
// and no side longer than this.
inline constexpr std::int64_t kMaxPicturePixels = 50'000'000;
inline constexpr int kMaxPictureSide = 65535;
// Scans of a progressive JPEG: each is a pass over the whole picture, so
// thousands of them make seconds of work from a few megabytes. Browsers stop
// at about this many; real pictures have a dozen.
inline constexpr int kMaxJpegScans = 100;
// A picture of the asset folders (a body, a face, a saved picture), as the
// window's lists and the composer's asset listing and reads take it: a
// larger file is no face or body picture and is not listed. One bound for
// both, so that both list the same files; the service reads such files per
// request, which keeps it at the lower of the two bounds there were.
inline constexpr std::int64_t kMaxAssetPictureBytes = 16LL * 1024 * 1024;
// A moving picture (GIF): its frames, and its screen's pixels over all its
// frames, checked on the file's structure before a pixel is decoded.
inline constexpr int kMaxMovingFrames = 300;
inline constexpr std::int64_t kMaxMovingPixels = 100'000'000;

// ---- pictures made ------------------------------------------------------

// The longest side of a picture made for output (a typed-size save, a
// composed picture): no request asks for more than 8192 x 8192 pixels.
inline constexpr int kMaxOutputSide = 8192;
// Frames of a saved moving picture; a longer common loop is cut there.
inline constexpr int kMaxSavedFrames = 200;
// A saved moving picture above this is made again smaller.
inline constexpr std::int64_t kMaxSavedMovingBytes = 10LL * 1024 * 1024;
// Frames x pixels worth encoding at all: far beyond it a moving picture
// could not stay under the size cap, and the work would take minutes.
inline constexpr std::int64_t kMaxEncodedMovingPixels = 40'000'000;

// ---- scenes -------------------------------------------------------------

// Characters (code points) in a caption.
inline constexpr int kMaxCaptionCharacters = 1000;
// Pictures of one scene, body and faces together.
inline constexpr int kMaxScenePictures = 64;
// The pixels of one picture at its zoom, before it is turned.
inline constexpr std::int64_t kMaxDrawnPixels = std::int64_t(4096) * 4096;
// Wider edges swallow the letters they surround.
inline constexpr int kMaxOutlineWidth = 50;
// A body's template file: far above any real one; a larger file is refused
// unread.
inline constexpr std::int64_t kMaxTemplateBytes = 1024 * 1024;

// A scene read in the window (dropped, pasted, or the kept canvas) or by
// the composer (a scene file, standard input, a batch line): the pictures
// it holds as bytes make it big.
inline constexpr std::int64_t kMaxSceneFileBytes = 128LL * 1024 * 1024;

// ---- the composer's service ---------------------------------------------

// A request's body, and with it any picture uploaded in it (the default of
// --max-body-mb).
inline constexpr std::int64_t kMaxUploadBytes = 20LL * 1024 * 1024;
// The longest side of a picture the service draws (a command line or a
// batch may ask for up to kMaxOutputSide).
inline constexpr int kMaxServiceOutputSide = 2048;
// Photos sent to find their faces, kept to be named by their id afterwards:
// how many, and for how long after their last use (their bytes in all are
// their share of the memory budget, as the thumbnails' are).
inline constexpr std::size_t kMaxKeptPhotos = 32;
inline constexpr int kKeptPhotoSeconds = 15 * 60;

// Megabytes of a byte limit, for messages.
constexpr std::int64_t megabytesOf(std::int64_t bytes) { return bytes / (1024 * 1024); }
