/*
 * Opens the module, calls its entry's init with the file's path and looks up the factory; deinit
 * and dlclose happen in the destructor.
 */
#include "support/ClapTestModule.h"

#include <dlfcn.h>

#include <stdexcept>

namespace zelvor_test {

ClapTestModule::ClapTestModule(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        const char* error = dlerror();
        throw std::runtime_error("dlopen " + path + ": " + (error != nullptr ? error : "?"));
    }
    entry_ = static_cast<const clap_plugin_entry*>(dlsym(handle_, CLAP_ENTRY_SYMBOL));
    if (entry_ == nullptr || (entry_->init != nullptr && !entry_->init(path.c_str()))) {
        // The handle is closed here because the destructor never runs for a constructor that
        // throws; a null init counts as success.
        dlclose(handle_);
        throw std::runtime_error(path + ": no clap_entry or its init failed");
    }
    if (entry_->get_factory != nullptr)
        factory_ = static_cast<const clap_plugin_factory*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

ClapTestModule::~ClapTestModule() {
    if (entry_->deinit != nullptr) entry_->deinit();
    dlclose(handle_);
}

}  // namespace zelvor_test
