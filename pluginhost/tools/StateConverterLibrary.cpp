/*
 * Wraps the state-converter factory of one loaded CLAP module. init asks the factory for its
 * count, capped at kMaxConverters, then fetches each index's descriptor and creates its converter,
 * keeping the usable ones in a map keyed by id. Every call into the module goes through
 * clapPluginCall or clapPluginCallVoid. A Converter owns one created converter and destroys it in
 * its destructor. A Library holds its module by counted reference and clears its converters first
 * in its destructor, so destroy runs while the module is loaded. writeDescriptors, describe and
 * findConverter only read the map after init.
 */
#include "tools/StateConverterLibrary.h"

#include <cstring>

#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPlugin.h"
#include "tools/PluginTexts.h"
#include "tools/UniversalPluginId.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace zelvor::plugin_state_converter {

namespace {

void warn(const String& text)
{
    base::core::log(String(), base::core::LogSeverity::Warning, text);
}

// A descriptor's converter is usable only with the functions the host calls.
bool isComplete(const clap_plugin_state_converter* converter)
{
    // desc must be non-null as well, because descriptor() dereferences it without a check.
    return converter->desc != nullptr && converter->destroy != nullptr &&
           converter->convert_state != nullptr && converter->convert_normalized_value != nullptr;
}

}  // namespace

// destroy is checked on its own because a Converter also wraps converters that failed isComplete
// and are dropped right away.
Converter::~Converter()
{
    clap_plugin_state_converter* converter = mConverter;
    if (converter != nullptr && converter->destroy != nullptr)
        clapPluginCallVoid([&] { converter->destroy(converter); });
}

Library::Library(ClapPlugin* plugin) : mPlugin(plugin) {}

Library::~Library()
{
    // The converters are destroyed while their module is still loaded.
    mConverters.clear();
    // The hold on the module is released only after every converter has gone.
    mPlugin = nullptr;
}

// Returns false only when the factory is missing or lacks count, get_descriptor or create. Every
// per-index problem becomes a warning and a skip.
bool Library::init()
{
    if (mPlugin == nullptr)
        return false;
    const auto* factory =
        static_cast<const clap_plugin_state_converter_factory*>(mPlugin->getStateConverterFactory());
    if (factory == nullptr || factory->count == nullptr || factory->get_descriptor == nullptr ||
        factory->create == nullptr)
        return false;
    uint32_t count = clapPluginCall(0u, [&] { return factory->count(factory); });
    // A count of 5000 is cut to 1024 with one warning, and indices from 1024 up are never asked
    // for.
    if (count > kMaxConverters) {
        StringBuilder text;
        text << "State converter factory of " << mPlugin->getPath() << " counts " << count
             << " converters; only the first " << kMaxConverters << " are used";
        warn(text.toString());
        count = kMaxConverters;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const clap_plugin_state_converter_descriptor* descriptor =
            clapPluginCall<const clap_plugin_state_converter_descriptor*>(
                nullptr, [&] { return factory->get_descriptor(factory, i); });
        if (descriptor == nullptr) {
            StringBuilder text;
            text << "No clap plugin state converter provided for index " << i;
            warn(text.toString());
            continue;
        }
        // A descriptor with major version 0 is skipped before anything is created.
        if (descriptor->clap_version.major == 0) {
            warn(String("Skip incompatible clap plugin state converter"));
            continue;
        }
        // The descriptor id is checked here because create needs it.
        if (descriptor->id == nullptr) {
            warn(String("Skip incomplete clap plugin state converter"));
            continue;
        }
        clap_plugin_state_converter* created = clapPluginCall<clap_plugin_state_converter*>(
            nullptr, [&] { return factory->create(factory, descriptor->id); });
        if (created == nullptr)
            continue;
        // Wrapped at once so that every skip below destroys the created converter when this
        // reference goes out of scope.
        SmartPtr<Converter> converter(new Converter(created));
        // Without its functions (or its descriptor) a converter cannot serve; the id used is
        // the converter's own descriptor's, which the session reads later.
        if (!isComplete(created) || created->desc->id == nullptr) {
            warn(String("Skip incomplete clap plugin state converter"));
            continue;
        }
        // The first converter of an id stays; a later one is destroyed with its reference.
        mConverters.emplace(std::string(descriptor->id, strnlen(descriptor->id, plugin_texts::kMaxPluginTextBytes)),
                            converter);
    }
    return true;
}

void Library::writeDescriptors(base::core::OutputStream& out) const
{
    // The count written is the map size, so it always agrees with the entries that follow, which
    // come in the map's iteration order.
    out.writeInt32(static_cast<int32_t>(mConverters.size()));
    for (const auto& [id, converter] : mConverters) {
        const clap_plugin_state_converter_descriptor& d = converter->descriptor();
        // The id written is the map key; the name, description, vendor and plug-in ids come from
        // the converter's own descriptor.
        out.writeString(plugin_texts::decodeOrNull(id.c_str()));
        out.writeString(plugin_texts::decodeOrNull(d.name));
        out.writeString(plugin_texts::decodeOrNull(d.description));
        out.writeString(plugin_texts::decodeOrNull(d.vendor));
        writeUniversalPluginId(d.src_plugin_id, out);
        writeUniversalPluginId(d.dst_plugin_id, out);
    }
}

// Writes one Info log line per converter in map order, and nothing for an empty library.
void Library::describe() const
{
    for (const auto& [id, converter] : mConverters) {
        const clap_plugin_state_converter_descriptor& d = converter->descriptor();
        StringBuilder text;
        text << "CLAP Plugin State Converter " << "id: " << plugin_texts::decodeOrNull(id.c_str())
             << ", name: " << plugin_texts::decodeOrNull(d.name)
             << ", description: " << plugin_texts::decodeOrNull(d.description)
             << ", vendor: " << plugin_texts::decodeOrNull(d.vendor) << ", src: {"
             << plugin_texts::decodeOrNull(d.src_plugin_id.abi) << ", "
             << plugin_texts::decodeOrNull(d.src_plugin_id.id) << "}" << ", dst: {"
             << plugin_texts::decodeOrNull(d.dst_plugin_id.abi) << ", "
             << plugin_texts::decodeOrNull(d.dst_plugin_id.id) << "}";
        base::core::log(String(), base::core::LogSeverity::Info, text.toString());
    }
}

SmartPtr<Converter> Library::findConverter(const String& id) const
{
    // Looks up the UTF-8 bytes of id, which must equal a key exactly; a miss returns an empty
    // SmartPtr.
    const auto found = mConverters.find(id.toUtf8());
    return found != mConverters.end() ? found->second : SmartPtr<Converter>();
}

}  // namespace zelvor::plugin_state_converter
