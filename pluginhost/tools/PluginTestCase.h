#pragma once
// The records of a plug-in test run: one PluginTestCase per plug-in (file and id) to test, and
// the TestResults collected for the report.
//
// Ownership: values; the PluginApi is the format's never-deleted singleton.
// Threads: collected on the main thread before the test run thread starts; then the failed and
// passed lists belong to the test run thread and the misbehaving list to the main thread
// (listeners); the report reads all three after the run thread has been joined.
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

class PluginApi;
class PluginErrors;

struct PluginTestCase {
    base::core::String path;      // native path of the plug-in file
    base::core::String pluginId;  // empty when the module lists no ids
    PluginApi* api = nullptr;
};

struct TestResults {
    std::vector<base::core::SmartPtr<PluginErrors>> failed;
    std::vector<base::core::SmartPtr<PluginErrors>> misbehaving;
    std::vector<PluginTestCase> passed;
};
