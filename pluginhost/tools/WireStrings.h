#pragma once
// Strings read from a tool connection (the metadata service, the state-converter peer): paths
// and ids, each bounded before anything is allocated, so a corrupt or hostile count ends in an
// IOException instead of a large allocation.
//
// Any thread; no state.
#include <cstdint>

#include "base/core/String.h"

namespace base::core {
class InputStream;
}

namespace tool_wire {

// The longest String a tool connection accepts, in code units (a path of the file system is
// far shorter).
constexpr int32_t kMaxWireStringUnits = 32 * 1024;

// A String in the stream form (int32 count with the top bit for UTF-16, then the body) of at
// most maxUnits units; IOException "String of N units is longer than M" otherwise.
base::core::String readString(base::core::InputStream& in, int32_t maxUnits = kMaxWireStringUnits);

}  // namespace tool_wire
