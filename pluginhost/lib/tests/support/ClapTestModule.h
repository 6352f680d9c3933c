#pragma once
// Test helper: one CLAP module file opened with dlopen, its clap_entry initialised with the
// file's path and its plug-in factory looked up; deinit and dlclose in the destructor. Used
// on the test's thread only. Modules are opened with RTLD_NODELETE and stay mapped after
// dlclose: two of Debian's zam plug-ins keep convolution buffers in static storage past
// deinit, which the leak checker would report once the module is unmapped.
#include <string>

#include "clap/abi/Entry.h"
#include "clap/abi/PluginFactory.h"

namespace zelvor_test {

class ClapTestModule {
public:
    // Throws std::runtime_error naming the file when it cannot be opened, has no clap_entry,
    // or its init answers false.
    explicit ClapTestModule(const std::string& path);
    ~ClapTestModule();
    ClapTestModule(const ClapTestModule&) = delete;
    ClapTestModule& operator=(const ClapTestModule&) = delete;

    const clap_plugin_entry& entry() const { return *entry_; }
    // Null when the module has no "clap.plugin-factory".
    const clap_plugin_factory* factory() const { return factory_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    const clap_plugin_entry* entry_ = nullptr;
    const clap_plugin_factory* factory_ = nullptr;
};

}  // namespace zelvor_test
