#pragma once
// The stream form of a CLAP universal plug-in id (an ABI name and an id), used by the preset
// metadata stream and the state-converter descriptors of the metadata service.
//
// Any thread; no state.
#include "base/core/String.h"
#include "clap/abi/Types.h"

namespace base::core {
class OutputStream;
}

// String abi, String id. A "vst3" id (ABI compared ignoring ASCII case) in the registry form
// "{8-4-4-4-12}" of a class id, or as 32 plain hexadecimal digits, is written as its 32
// hexadecimal digits in upper case; any other id text is written unchanged (a made-up class id
// of zeros would name no plug-in). Null texts and texts that are not UTF-8 are written empty.
void writeUniversalPluginId(const clap_universal_plugin_id& id, base::core::OutputStream& out);

// The id text that writeUniversalPluginId writes for (abi, id).
base::core::String universalPluginIdText(const base::core::String& abi, const base::core::String& id);
