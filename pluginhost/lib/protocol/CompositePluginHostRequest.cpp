#include "protocol/CompositePluginHostRequest.h"

void CompositePluginHostRequest::run()
{
    // Each request runs on its own handler's host (one connection's batch shares one host, but
    // the composite does not rely on it).
    for (const auto& request : _requests) {
        if (request)
            request->run();
    }
}
