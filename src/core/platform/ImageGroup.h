#pragma once

#include <QByteArray>
#include <QImage>

#include <vector>

// The image group behind the icon lists: decoded pictures addressed by
// handles. Indexes count from 1; -1 stands for "no picture".
class ImageGroup {
public:
    // Clears the group and makes it ready; pictures keep their own size.
    void initialise();
    bool initialised() const { return initialised_; }

    // Decodes and adds a picture; returns its index (from 1), or -1 when the
    // bytes are no picture or the group is not initialised.
    int addPicture(const QByteArray& bytes);
    // Adds an already decoded picture (tiles decoded on worker threads).
    int addImage(const QImage& image);

    // Handle of an index; -1 for an index outside 1..count.
    int handleOf(int index) const;
    int count() const { return static_cast<int>(images_.size()); }

    // The picture of a handle, or nullptr for -1 and unknown handles.
    const QImage* image(int handle) const;

    // Frees the pictures of the given handles (a list that was refilled);
    // their handles then show no picture until a later add reuses them, so
    // the group does not grow with every refill.
    void release(const std::vector<int>& handles);

private:
    bool initialised_ = false;
    std::vector<QImage> images_;
    std::vector<int> free_;  // released handles, reused before the group grows
};
