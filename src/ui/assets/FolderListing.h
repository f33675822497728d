#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Folder listing in natural order of the names (2 before 10, letters
// without case; see platform/NaturalOrder.h), whatever order the file system
// keeps them in, so lists look the same on every start.

// Appends to `result` the regular files (not folders, FIFOs, devices or
// sockets; links to regular files and hidden files count) of
// `folder` whose names match `pattern` ("*" and "?" wildcards, letter case
// ignored, so "*.png" also takes "A.PNG"), in natural order of their names.
// With `withPath` each entry is the folder joined with the name, else the
// name alone. Dispatches queued events
// after each file, so any handler may run meanwhile. Returns the size of
// `result`, entries it held before included. A missing folder adds nothing.
int ListFiles(const std::filesystem::path& folder, const std::string& pattern, std::vector<std::string>& result,
              bool withPath);

// The same for names that match any of `patterns`, all in one order (not
// one pattern after the other).
int ListFiles(const std::filesystem::path& folder, const std::vector<std::string>& patterns,
              std::vector<std::string>& result, bool withPath);

// Appends the names of the subfolders of `folder` ("." and ".." never
// appear), in natural order. A missing folder adds nothing. Does not dispatch events.
void ListSubfolders(const std::filesystem::path& folder, std::vector<std::string>& result);

// The text after the last `separator`, or the empty text when the separator
// does not occur (or ends the text).
std::string TextAfterLast(const std::string& text, const std::string& separator);

// Whether a file name matches a pattern the way ListFiles matches it.
bool NameMatches(const std::string& name, const std::string& pattern);
