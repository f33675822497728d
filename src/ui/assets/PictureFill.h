#pragma once

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class AssetFolder;
class IconList;
class ImageGroup;

// Reads and decodes files on worker threads while the UI thread keeps
// dispatching events. Entry k of `bytes` and `images` belongs to file k
// whatever thread did the work; `files` are paths below `root`, read as its
// pictures are (platform/AssetFolder.h): a file that cannot be read so gives
// empty bytes, a file that is no picture a null image. A picture larger than
// `fitWithin` (when valid) is reduced to fit it, keeping its aspect. Returns false, with empty results,
// when `superseded` was set meanwhile or the program began to end (which sets
// it); it then returns at once, leaving the workers to stop on their own.
// Call on the UI thread.
bool ReadAndDecode(const std::shared_ptr<const AssetFolder>& root, const std::vector<std::string>& files, std::vector<QByteArray>& bytes,
                   std::vector<QImage>& images, const std::shared_ptr<std::atomic<bool>>& superseded,
                   QSize fitWithin = QSize());

// Fills a picture list with the pictures of the folder `folder` below
// `root`, as ListFiles lists them: `pictures` gets the file contents, `files`
// (when given) their paths, and `icons` the image
// group handles (-1 for no picture); item k of the list shows icons k. The
// group holds each picture at the size the list shows it (never larger), so
// a category of hundreds of pictures stays small in memory. The
// pictures the list showed before are released from the group. A moving
// picture's tile is its first frame with a small mark that it moves. A fill that a
// newer fill of the same list supersedes while it waits stops and leaves the
// list and both vectors to the newer one.
void FillPictureList(IconList& list, ImageGroup& group, std::vector<int>& icons, std::vector<QByteArray>& pictures,
                     const std::filesystem::path& root, const std::string& folder,
                     std::vector<std::string>* files = nullptr);

// Draws the mark of a moving picture into the corner of its tile.
void markAsMoving(QImage& tile);
