#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// An open folder, closed with its last holder.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Where one picture is to be written: a folder held open since its name
// was checked, and the file's name in it. Renaming or swapping the folder's
// path afterwards cannot move the write elsewhere.
struct OutputTarget {
    std::shared_ptr<FolderHandle> folder;
    std::vector<std::string> missingFolders;  // made below `folder`, in turn, when the picture is written
    std::string file;
    QString shown;  // the output as it was asked for, for messages

    explicit operator bool() const { return folder != nullptr; }
};

// The output a user typed (-o): written where it says, as any command-line
// tool writes, a relative path taken from `base`. Its folder must exist.
OutputTarget commandLineOutput(const std::filesystem::path& base, const QString& path, QString& error);

// The folder that names coming from scenes (a batch, a web service) are
// written below, opened once. Such a name must be relative, hold no ".."
// part and no NUL character; every folder in it is opened below the
// output folder without following a symbolic link, and a symbolic link or
// a folder where the file would go is refused. Folders of the name that do
// not exist yet are made when the picture is written, so a scene that
// fails leaves none behind.
// How deep below the output folder a name from a scene may lead, so that
// one scene makes a bounded number of folders.
constexpr int kMaxOutputFolders = 16;

class OutputFolder {
public:
    // Opens `path`, making it (and its parents) when missing; false with
    // `error` saying why when it cannot.
    bool open(const std::filesystem::path& path, QString& error);
    // Where the scene's output name goes, or an empty target and `error`.
    OutputTarget resolve(const QString& name, QString& error) const;

private:
    std::shared_ptr<FolderHandle> root_;
};

// Writes a made picture whole under its name but unflushed: a bot's
// picture can be made again, and the flush would take longer than the
// picture. False, with `error` saying why, when it cannot.
bool writeOutput(const OutputTarget& target, const QByteArray& bytes, QString& error);
