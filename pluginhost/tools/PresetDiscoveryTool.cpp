/*
 * Loads a CLAP module into a preset-discovery Library and prints its providers. scanLocations then
 * prints metadata for each location of an indexer. A plugin location goes straight to a fresh
 * PresetDiscoveryMetadataPrinter. A file location becomes a Path that scanPath walks recursively,
 * handing every file to scanFile, which prints it only when its last extension matches one of the
 * indexer's file types. Each walk carries a FolderWalk that records the folders already entered
 * and whether the depth limit was logged. A status or listing failure drops only that branch.
 */
#include "tools/PresetDiscoveryTool.h"

#include <set>
#include <utility>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/FileSystemCalls.h"
#include "clap/ClapPlugin.h"
#include "tools/PresetDiscoveryLibrary.h"
#include "tools/PresetDiscoveryMetadata.h"

using base::core::FileSystemCalls;
using base::core::LocalFileSystem;
using base::core::Path;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace preset_discovery {

namespace {

// One walk of one file location: the folders entered so far and whether the depth limit has
// been reported.
struct FolderWalk
{
    // Borrowed from scanLocations, which keeps the indexer alive for the whole walk.
    const Indexer& indexer;
    // Device and file id of each folder entered, taken from the status that follows links, so a
    // folder reached by a second path is skipped there.
    std::set<std::pair<uint64_t, uint64_t>> visited;
    // Set by the first folder cut off at the depth limit, so each walk logs at most one error
    // line.
    bool depthReported = false;
};

// The text after the last '.' of the whole path text, or empty without a '.'.
String candidateExtension(const String& pathText)
{
    // Scans back from the end so only the last dot counts: "a/b.tar.gz" gives "gz". Since the
    // whole path is scanned, "x.y/preset" gives "y/preset".
    for (int32_t i = pathText.length() - 1; i >= 0; --i) {
        if (pathText.charAt(i) == '.')
            return pathText.substring(static_cast<uint32_t>(i + 1));
    }
    return String();
}

// A file is printed only when its extension equals some file type's extension ignoring case, so
// "PRESET.FXP" matches a type "fxp".
void scanFile(const Indexer& indexer, const Path& path)
{
    const String extension = candidateExtension(path.getText());
    bool matches = false;
    for (const FileType& fileType : indexer.getFileTypes()) {
        if (extension.compareIgnoreCase(fileType.extension) == 0) {
            matches = true;
            break;
        }
    }
    if (!matches)
        return;
    // If the path cannot be turned back into native form, the printer is still called, with an
    // empty location.
    String native;
    try {
        native = LocalFileSystem::toNativePath(path.getText());
    } catch (const base::core::IOException&) {
        native = String();
    }
    // Each matching file gets its own printer, ended before the walk moves on.
    PresetDiscoveryMetadataPrinter printer;
    printer.printLocation(indexer, CLAP_PRESET_DISCOVERY_LOCATION_FILE, native);
    printer.end();
}

// Depth is 0 for the location itself and grows by one per folder level. A plain file goes to
// scanFile at any depth; anything that is neither file nor folder is ignored.
void scanPath(FolderWalk& walk, const Path& path, int32_t depth)
{
    LocalFileSystem& files = LocalFileSystem::instance;
    if (files.isFile(path)) {
        scanFile(walk.indexer, path);
        return;
    }
    if (!files.isDirectory(path))
        return;
    const String native = files.getNativePath(path);
    FileSystemCalls::EntryStatus status;
    // The location itself may be a link (the provider named it); below it a link to a folder
    // could lead anywhere, or round in a cycle.
    if (depth > 0 && FileSystemCalls::status(native, false, status) == 0 &&
        status.type == FileSystemCalls::EntryType::SymbolicLink)
        return;
    // This second status follows links, so a location that is itself a link is identified by the
    // folder it points to.
    if (FileSystemCalls::status(native, true, status) != 0)
        return;
    // insert reports false when the pair was already present, which cuts link cycles and repeated
    // folders.
    if (!walk.visited.insert({status.device, status.fileId}).second)
        return;
    // With the limit at 64, folders at depths 0 to 63 are listed, so files at depth 64 are still
    // scanned but a folder at depth 64 is not entered.
    if (depth >= kMaxPresetFolderDepth) {
        if (!walk.depthReported) {
            walk.depthReported = true;
            StringBuilder text;
            text << "Preset folders nested deeper than " << kMaxPresetFolderDepth
                 << " levels are not scanned: " << native;
            base::core::logError(text.toString());
        }
        return;
    }
    std::vector<Path> children;
    // A folder that cannot be listed ends only its own branch; its siblings are still walked.
    try {
        files.listPaths(path, children);
    } catch (const base::core::IOException&) {
        return;
    }
    for (const Path& child : children)
        scanPath(walk, child, depth + 1);
}

}  // namespace

// Locations of any kind other than plugin or file are skipped.
void scanLocations(const Indexer& indexer)
{
    for (const Location& location : indexer.getLocations()) {
        if (location.kind == static_cast<int32_t>(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)) {
            PresetDiscoveryMetadataPrinter printer;
            printer.printLocation(indexer, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, location.location);
            printer.end();
        } else if (location.kind == static_cast<int32_t>(CLAP_PRESET_DISCOVERY_LOCATION_FILE)) {
            // A fresh walk per location, so a folder shared by two locations is scanned under
            // each.
            FolderWalk walk{indexer, {}, false};
            scanPath(walk, LocalFileSystem::fromNativePath(location.location), 0);
        }
    }
}

// Returns 1 when loading throws (the message goes to standard error) or init fails, else 0. Only
// mode 1 passes true to printProviders.
int32_t runPresetDiscoveryTool(const String& path, int32_t mode)
{
    SmartPtr<ClapPlugin> plugin(new ClapPlugin(nullptr, path));
    try {
        plugin->load();
    } catch (const base::core::Exception& failure) {
        StringBuilder text;
        text << "Could not load the CLAP module " << path << ": " << failure.getMessage();
        base::core::System::err()->println(text.toString());
        return 1;
    }
    SmartPtr<Library> library(new Library(plugin.get()));
    {
        StringBuilder text;
        text << "Successfully loaded PresetDiscovery library " << path;
        base::core::System::out()->println(text.toString());
    }
    int32_t result = 0;
    if (library->init()) {
        base::core::System::out()->println(String("Successfully initialized indexers"));
        library->printProviders(mode == 1);
        // Flushes so the printed providers reach standard output before the tool returns.
        base::core::System::out()->flush();
    } else {
        base::core::System::err()->println(String("Failed to initialize indexers"));
        result = 1;
    }
    // Releases the library before this reference to the module.
    library = nullptr;
    plugin = nullptr;
    return result;
}

}  // namespace preset_discovery
