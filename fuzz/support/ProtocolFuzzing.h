#pragma once

// Helpers shared by the host-protocol targets: the main pipe's read stream over fuzz bytes, the
// registries, and the writers that put requests and responses on the wire as the two ends do.
// Seeds use the round-trip suites' filled messages (pluginhost/lib/tests/support), so every
// class starts from values that differ from its initial ones.
//
// Threads: the libFuzzer thread only.

#include <cstddef>
#include <cstdint>

#include "base/core/SmartPtr.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/PluginHostResponse.h"
#include "support/SeedWriter.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

namespace fuzz {

// Fills both registries once (as the first connection handler does).
void registerProtocol();

// The stream the host reads its main pipe through: a 64 KiB little-endian BufferedInputStream
// over a pipe that hands out at most chunk bytes per read.
base::core::SmartPtr<base::core::InputStream> mainPipeStream(const uint8_t* data, size_t size,
                                                             size_t chunk);

// One request as the client's batch writer writes it: type id, async id when the class awaits a
// reply, fields.
void writeRequest(base::core::OutputStream& out, const PluginHostRequest& request);
Bytes requestBytes(const PluginHostRequest& request);

// One response of a response batch: async id 0 and the notification, or the request's async id,
// the ok flag and the reply body.
void writeResponse(base::core::OutputStream& out, const PluginHostResponse& response,
                   int32_t asyncRequestId);

// Every request class, filled with the round-trip suites' sample values.
std::vector<base::core::SmartPtr<PluginHostRequest>> sampleRequests();
// Every notification class, filled likewise.
std::vector<base::core::SmartPtr<PluginHostNotification>> sampleNotifications();

}  // namespace fuzz
