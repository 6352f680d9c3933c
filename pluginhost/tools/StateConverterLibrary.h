#pragma once
// The state converters that one loaded CLAP module offers through its
// "clap.plugin-state-converter-factory/1": objects that turn the saved state of one plug-in into
// the state of another and map its parameter values.
//
// Ownership: a Library is counted and holds its ClapPlugin (the module stays loaded while the
// library lives); it holds its Converters by reference. A Converter destroys its CLAP converter
// when its last holder lets go: the library drops its converters before its module.
//
// Threads: the thread that made the library (the converter action's or the metadata service's
// main thread); converters are called on that thread only.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/abi/StateConverterFactory.h"

namespace base::core {
class OutputStream;
}

class ClapPlugin;

namespace zelvor::plugin_state_converter {

// Converters taken from one factory at most.
constexpr uint32_t kMaxConverters = 1024;

class Converter : public base::core::RefCountable
{
public:
    explicit Converter(clap_plugin_state_converter* converter) : mConverter(converter) {}
    ~Converter() override;

    clap_plugin_state_converter* get() const { return mConverter; }
    const clap_plugin_state_converter_descriptor& descriptor() const { return *mConverter->desc; }

private:
    clap_plugin_state_converter* mConverter;
};

class Library : public base::core::RefCountable
{
public:
    explicit Library(ClapPlugin* plugin);
    ~Library() override;

    // Fills the converters from the factory. False when the module has no state-converter
    // factory; true otherwise, also when no converter was usable. Skipped descriptors are
    // logged as warnings.
    bool init();

    // int32 count, then per converter: String id, name, description, vendor, then the source
    // and destination universal plug-in ids.
    void writeDescriptors(base::core::OutputStream& out) const;
    // One info line per converter.
    void describe() const;
    // The converter of that id (exact UTF-8 bytes), or null.
    base::core::SmartPtr<Converter> findConverter(const base::core::String& id) const;

    size_t size() const { return mConverters.size(); }

private:
    base::core::SmartPtr<ClapPlugin> mPlugin;
    std::unordered_map<std::string, base::core::SmartPtr<Converter>> mConverters;
};

}  // namespace zelvor::plugin_state_converter
