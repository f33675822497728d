#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <map>

// Why a scene cannot be made, by whose fault: the scene itself (its JSON,
// a value, a limit, its output name), a picture it names that cannot be
// had, a file that is no picture, or the composer (painting, encoding,
// writing).
// TooLarge: the scene's pictures would take more memory than a scene may
// ever hold; Busy: more than is free while other scenes are being made.
enum class ComposeErrorKind { BadScene, MissingPicture, NotAPicture, CannotMake, TooLarge, Busy };

struct ComposeError {
    ComposeErrorKind kind = ComposeErrorKind::CannotMake;
    QString message;
};

// The bytes of one picture a scene names, or why there are none.
struct PictureBytes {
    QByteArray bytes;
    QString error;  // set when `bytes` is empty: a MissingPicture message
};

// Where a scene's pictures come from. Implementations are read from any
// thread at once.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    // A name of the picture's present version (a file's path, size and
    // time) found without reading it, so that what was decoded once is not
    // decoded again; empty when the source has none, and the composer names
    // the picture by its content.
    virtual QString versionOf(const QString& name) const = 0;
    virtual PictureBytes read(const QString& name) const = 0;
};

// Pictures as files: a relative name is taken from `base` (the scene's
// folder), an absolute one as it is.
class FolderPictures : public PictureSource {
public:
    explicit FolderPictures(std::filesystem::path base);
    QString versionOf(const QString& name) const override;
    PictureBytes read(const QString& name) const override;

private:
    std::filesystem::path pathOf(const QString& name) const;
    std::filesystem::path base_;
};

// Pictures confined to one folder, for scenes a bot passes on from its
// users: a name must lead to a regular file below `folder` without ".."
// and without passing a symbolic link; any other is refused with the same
// message, whatever the path holds outside.
class ConfinedPictures : public PictureSource {
public:
    explicit ConfinedPictures(const std::filesystem::path& folder);
    ~ConfinedPictures() override;
    ConfinedPictures(const ConfinedPictures&) = delete;
    ConfinedPictures& operator=(const ConfinedPictures&) = delete;
    QString versionOf(const QString& name) const override;
    PictureBytes read(const QString& name) const override;

private:
    // An open descriptor of the picture, or -1 and `error`.
    int openPicture(const QString& name, QString& error) const;
    int folder_ = -1;
};

// Pictures handed over in memory, by name (a web service's uploads).
class MemoryPictures : public PictureSource {
public:
    void add(const QString& name, QByteArray bytes) { pictures_[name] = std::move(bytes); }
    QString versionOf(const QString&) const override { return {}; }
    PictureBytes read(const QString& name) const override;

private:
    std::map<QString, QByteArray> pictures_;
};
