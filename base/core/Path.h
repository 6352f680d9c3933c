#pragma once
// Path: a place in a FileSystem tree, written as '/'-separated components
// below the tree's root (the empty path). "Drives/C/Users" is three components
// below the root. Paths are values: a copy shares the text buffer, and every
// changing operation builds a new text, so a copy never sees the change.
//
// The constructor normalises (no leading, trailing or doubled '/'); the four
// changing operations do not, so a child name holding '/' adds several
// components as written. '\' and the components "." and ".." mean nothing here:
// native-path conversion (LocalFileSystem::fromNativePath) resolves those.
//
// Threads: a path may be copied to and read on any thread; one path object
// must not be changed from two threads at once.
#include "base/core/String.h"

namespace base::core {

class Path {
public:
    static const Path EMPTY;

    Path() = default;
    Path(const String& text);  // NOLINT: text converts implicitly, as callers expect

    const String& getText() const { return mText; }
    bool isEmpty() const { return mText.isNull(); }

    // Adds a component; an empty name leaves the path as it is.
    void appendChild(const String& name);
    // Goes to the parent; the parent of a one-component path is the root.
    void removeLastComponent();
    // Cuts at the last '.' unless a '/' follows it (a directory's dot).
    void removeExtension();
    // Appends raw text with no separator.
    void append(const String& suffix);

    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }

private:
    String mText;
};

}  // namespace base::core
