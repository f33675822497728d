#pragma once

#include "composition/FaceSlots.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/Limits.h"

#include "scene/Scene.h"

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

class AssetFolder;

// The bytes of one picture a scene names, or why there are none.
struct PictureBytes {
    QByteArray bytes;
    QString error;  // set when `bytes` is empty: a MissingPicture message naming the picture
};

// Where a scene's pictures come from. Implementations are read from any
// thread at once. Bytes a scene holds itself ("data") come from the
// scene; a source serves the files it names, and whatever else it can.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // A name of the picture's present version (a file's path, size and
    // time) found without reading it, so that what was decoded once is not
    // decoded again; empty when the source has none, and the composer names
    // the picture by its content.
    virtual QString versionOf(const PictureRef& ref) const;
    virtual PictureBytes read(const PictureRef& ref) const;
    // The same for a file the scene names by `name`.
    QString versionOf(const QString& name) const { return versionOf(PictureRef{PictureRef::Kind::File, name, {}}); }
    PictureBytes read(const QString& name) const { return read(PictureRef{PictureRef::Kind::File, name, {}}); }

    // The face slots of a body picture whose frames (one for a still) are
    // `frames`: for a file or an asset, those of the template file beside
    // it (`<name>.json`, or its entry in the category's `templates.json`),
    // read through this source; else, and for pictures a scene sends,
    // those found in the frames.
    virtual std::vector<SlotTrack> slotsOf(const PictureRef& ref, const std::vector<QImage>& frames) const;

protected:
    // A file the scene names by `name`.
    virtual QString fileVersion(const QString&) const { return {}; }
    virtual PictureBytes readFile(const QString& name) const;
};

// How messages name a picture of a scene: `picture "face.png"`, `asset
// "face/开心/1.png"`, or the picture the scene sent.
QString nameOf(const PictureRef& ref, const char* what = "picture");

// Pictures as files: a relative name is taken from `base` (the scene's
// folder), an absolute one as it is.
class FolderPictures : public PictureSource {
public:
    explicit FolderPictures(std::filesystem::path base);

protected:
    QString fileVersion(const QString& name) const override;
    PictureBytes readFile(const QString& name) const override;

private:
    std::filesystem::path pathOf(const QString& name) const;
    std::filesystem::path base_;
};

// Pictures confined to one folder, for scenes a bot passes on from its
// users: a name must lead to a regular file below `folder` without ".."
// and without passing a symbolic link (opened as the asset folders are,
// platform/AssetFolder.h); any other is refused with the same message,
// whatever the path holds outside. Files above `maxBytes` are refused.
class ConfinedPictures : public PictureSource {
public:
    explicit ConfinedPictures(const std::filesystem::path& folder, std::int64_t maxBytes = kMaxPictureFileBytes);
    ~ConfinedPictures() override;
    ConfinedPictures(const ConfinedPictures&) = delete;
    ConfinedPictures& operator=(const ConfinedPictures&) = delete;
    // The folder as it lists and opens its files.
    const AssetFolder& folder() const { return *folder_; }

protected:
    QString fileVersion(const QString& name) const override;
    PictureBytes readFile(const QString& name) const override;

private:
    // An open descriptor of the picture, or -1 and `error`.
    int openPicture(const QString& name, QString& error) const;
    std::unique_ptr<AssetFolder> folder_;
    std::int64_t maxBytes_;
};

// Pictures handed over in memory, by name (a web service's uploads).
class MemoryPictures : public PictureSource {
public:
    void add(const QString& name, QByteArray bytes) { pictures_[name] = std::move(bytes); }

protected:
    PictureBytes readFile(const QString& name) const override;

private:
    std::map<QString, QByteArray> pictures_;
};

// A scene's files from `files` and its assets (by their ids) from an asset
// folder in the program folder's cache/ layout, confined to it: an asset is
// a picture the window's lists and the service's listing would show (name,
// size and links by platform/AssetFolder.h), or a body's template file.
class PicturesWithAssets : public PictureSource {
public:
    PicturesWithAssets(std::unique_ptr<PictureSource> files, const std::filesystem::path& assets);
    QString versionOf(const PictureRef& ref) const override;
    PictureBytes read(const PictureRef& ref) const override;

private:
    std::unique_ptr<PictureSource> files_;
    ConfinedPictures assets_;
};
