#pragma once

// Every request class of the host protocol (the families of RequestTable.h), for the registry
// and for code that handles requests of any class.

#include "protocol/ChannelContextRequests.h"
#include "protocol/EditorWindowRequests.h"
#include "protocol/HostControlRequests.h"
#include "protocol/InstanceLifecycleRequests.h"
#include "protocol/ParameterRequests.h"
#include "protocol/PluginFeatureRequests.h"
#include "protocol/PresetRequests.h"
#include "protocol/UndoRequests.h"
