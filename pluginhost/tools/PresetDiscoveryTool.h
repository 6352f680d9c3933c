#pragma once
// The console actions "preset-discovery-list <file>" and "preset-discovery-scan <file>": what a
// CLAP module's preset discovery offers, printed without the engine. List prints every
// provider with its file types, locations and sound packs; scan prints the same and then the
// metadata of every preset found in every location.
//
// The folder walk of a file location never descends through a symbolic link to a folder below
// the location, enters each folder (by device and inode) once, and stops at
// kMaxPresetFolderDepth levels below the location with one log line.
//
// Threads: the entry's (main) thread; no PluginHost and no loop.
#include <cstdint>

#include "base/core/String.h"

namespace preset_discovery {

class Indexer;

constexpr int32_t kMaxPresetFolderDepth = 64;

// Loads the CLAP file, builds its preset-discovery library and prints (mode 0 list, 1 scan).
// 0 when the library has a preset-discovery factory, 1 when not or when the file cannot be
// loaded as a CLAP module (with the failure on standard error).
int32_t runPresetDiscoveryTool(const base::core::String& path, int32_t mode);

// The presets of every location of the indexer, in declaration order.
void scanLocations(const Indexer& indexer);

}  // namespace preset_discovery
