#pragma once
// ClapParamRecord: what an instance keeps of one plug-in parameter's clap_param_info after a
// scan: the fields that processing and value conversion need (48 bytes instead of 1320; names
// and module path live in the PluginParameterInfo). The cookie is the plug-in's own pointer and
// goes back to it with every event of that parameter.
// Threads: written by the main thread's scan; read by the audio thread between scans.
#include <cstdint>

#include "clap/abi/Types.h"

struct ClapParamRecord {
    clap_id id = 0;
    uint32_t flags = 0;
    void* cookie = nullptr;
    double min_value = 0.0;
    double max_value = 0.0;
    double default_value = 0.0;
};
