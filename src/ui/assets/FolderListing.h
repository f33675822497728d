#pragma once

#include <filesystem>
#include <string>
#include <vector>

class AssetFolder;

// The window's lists of the asset folders, by the rules the composer's
// asset listing follows too (platform/AssetFolder.h): pictures are PNG, GIF
// and JPEG files in any letter case, hidden names and links (to files or
// folders, at any step below the root) are left out, a file above the
// asset size bound is no picture, and names come in natural order (2 before
// 10, letters without case), whatever order the file system keeps them in.

// Appends to `result` the pictures of the folder `folder` below `root`.
// With `withPath` each entry is the root, the folder and the name joined,
// else the name alone. Dispatches queued events after each entry, so any
// handler may run meanwhile. Returns the size of `result`, entries it held
// before included. A missing folder adds nothing.
int ListFiles(const AssetFolder& root, const std::string& folder, std::vector<std::string>& result, bool withPath);

// Appends the names of the subfolders of `folder` below `root` (the root
// itself for an empty one). A missing folder adds nothing. Does not
// dispatch events.
void ListSubfolders(const AssetFolder& root, const std::string& folder, std::vector<std::string>& result);

// The text after the last `separator`, or the empty text when the separator
// does not occur (or ends the text).
std::string TextAfterLast(const std::string& text, const std::string& separator);

// Whether a file name matches a pattern ("*" and "?" wildcards, letter case
// ignored, so "*.png" also takes "A.PNG").
bool NameMatches(const std::string& name, const std::string& pattern);
