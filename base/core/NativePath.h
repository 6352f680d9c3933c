#pragma once
// NativePath: conversion between FileSystem tree paths and the operating
// system's own path texts. LocalFileSystem::toNativePath / fromNativePath
// forward to toNative / fromNative, which pick the running platform's form;
// every piece of code that needs a native path goes through them.
//
// The tree below the root has two children, "Drives" and "Network":
//   Windows form  "C:\a\b"       <-> Drives/C/a/b
//                 "\\srv\share"  <-> Network/srv/share
//   POSIX form    "/a/b"         <-> Drives/a/b   (the first component plays the drive)
//                 "/"            <-> Drives
// POSIX has no network form, and only '/' separates there; '\' is an ordinary
// character of a component. POSIX file names are bytes: their texts come from
// FileNameEncoding (bytes that are not UTF-8 appear as U+DC80..U+DCFF) and
// pass through these conversions unit by unit.
//
// Both forms are pure functions, kept side by side so that each is tested on
// every platform. The "to" direction throws IOException for a tree path that
// has no native form; the "from" direction never throws and maps what it
// cannot place (relative paths, a missing drive, an empty host) to the root.
//
// Threads: any thread; no state.
#include "base/core/Path.h"
#include "base/core/String.h"

namespace base::core {

class NativePath {
public:
    NativePath() = delete;

    static String toWindows(const String& pathText);
    static Path fromWindows(const String& native);

    static String toPosix(const String& pathText);
    static Path fromPosix(const String& native);

    // The running platform's form (defined by the platform backend).
    static String toNative(const String& pathText);
    static Path fromNative(const String& native);
};

}  // namespace base::core
