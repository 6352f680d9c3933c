// The test plug-in's preset-discovery factory (TestPluginFactories.h). Providers are plain
// records; each keeps the indexer it was created with and declares to it from init. The host
// may use a provider from any one thread at a time.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "TestPluginFactories.h"
#include "TestPluginModes.h"
#include "clap/abi/PresetDiscoveryFactory.h"

namespace zelvor::testplugin {

namespace {

// Chooses what init declares to the indexer.
enum class ProviderKind { Main, Odd, InitFails };

// provider_data points back at this record, so self can recover it from clap. The root is filled
// in by init, not by create.
struct Provider {
    clap_preset_discovery_provider clap;
    const clap_preset_discovery_indexer* indexer;
    ProviderKind kind;
    std::string root;
};

// Create maps the first three entries to the Main, Odd and InitFails kinds. The rest carry a null
// vendor, a bad name, an older version or an id that create refuses.
const clap_preset_discovery_provider_descriptor kDescriptors[] = {
    {CLAP_VERSION, kPresetProviderId, "Test Presets", kPresetProviderVendor},
    {CLAP_VERSION, kOddProviderId, "Odd Presets", kPresetProviderVendor},
    {CLAP_VERSION, kInitFailsProviderId, "Init Fails", kPresetProviderVendor},
    {CLAP_VERSION, kNullVendorProviderId, "Null Vendor", nullptr},
    {CLAP_VERSION, kBadNameProviderId, "Bad \xFF Name", kPresetProviderVendor},
    {clap_version{0, 9, 0}, "com.zelvor.test.presets-old", "Old", kPresetProviderVendor},
    {CLAP_VERSION, kNotCreatedProviderId, "Not Created", kPresetProviderVendor},
};
// With seven descriptors count reports 8, and getDescriptor(7) returns null.
constexpr uint32_t kProviderCount = uint32_t(std::size(kDescriptors)) + 1;  // the last is null

Provider* self(const clap_preset_discovery_provider* provider) {
    return static_cast<Provider*>(provider->provider_data);
}

// Falls back to kMissingPresetRoot when the variable is unset.
std::string presetRoot() {
    const char* root = std::getenv(kPresetRootVariable);
    return root != nullptr ? std::string(root) : std::string(kMissingPresetRoot);
}

// Reads the root again on every call and declares through the indexer that create stored. The
// return values of the declare calls are ignored. Main declares two file types, a file location at
// the root, a plug-in location with no path and one soundpack. Odd declares a file type with no
// description and a user location at root + "/odd". InitFails declares a file type and then
// reports failure.
bool init(const clap_preset_discovery_provider* provider) noexcept {
    Provider* p = self(provider);
    const clap_preset_discovery_indexer* indexer = p->indexer;
    p->root = presetRoot();
    switch (p->kind) {
    case ProviderKind::Main: {
        const clap_preset_discovery_filetype preset{"Test preset", "One preset of the test plug-in", kPresetFileType};
        const clap_preset_discovery_filetype bank{"Test bank", "Presets of the test plug-in", kBankFileType};
        indexer->declare_filetype(indexer, &preset);
        indexer->declare_filetype(indexer, &bank);
        const clap_preset_discovery_location files{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Test presets",
                                                   CLAP_PRESET_DISCOVERY_LOCATION_FILE, p->root.c_str()};
        const clap_preset_discovery_location builtIn{0, "Built-in", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};
        indexer->declare_location(indexer, &files);
        indexer->declare_location(indexer, &builtIn);
        const clap_preset_discovery_soundpack pack{0x80000001u,
                                                   "com.zelvor.test.pack",
                                                   "Test Pack",
                                                   "Sounds of the test plug-in",
                                                   "https://example.invalid/pack",
                                                   kPresetProviderVendor,
                                                   "/nonexistent/pack.png",
                                                   1700000000u};
        indexer->declare_soundpack(indexer, &pack);
        return true;
    }
    case ProviderKind::Odd: {
        const clap_preset_discovery_filetype odd{"Odd", nullptr, "FXP"};
        indexer->declare_filetype(indexer, &odd);
        // oddRoot must outlive the declare_location call, because location keeps only its c_str().
        const std::string oddRoot = p->root + "/odd";
        const clap_preset_discovery_location location{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "Odd \xFE place",
                                                      CLAP_PRESET_DISCOVERY_LOCATION_FILE, oddRoot.c_str()};
        indexer->declare_location(indexer, &location);
        return true;
    }
    case ProviderKind::InitFails: {
        const clap_preset_discovery_filetype lost{"Lost", "Never listed", "lost"};
        indexer->declare_filetype(indexer, &lost);
        return false;
    }
    }
    // Reached only for a kind outside the three enum values.
    return false;
}

// Frees the record allocated in create; the provider must not be used afterwards.
void destroy(const clap_preset_discovery_provider* provider) noexcept { delete self(provider); }

// Splits on tabs and always yields at least one part. An empty line gives [""], and "a\t\tb" gives
// "a", "", "b", so f[0] below is always valid.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

// A missing field reads as an empty string, never as null.
const char* field(const std::vector<std::string>& parts, size_t index) {
    return index < parts.size() ? parts[index].c_str() : "";
}

// Replays a scripted file line by line: the first tab field names a receiver call and the
// following fields are its arguments. Unknown words are skipped, and "fail" stops with false at
// once. If the file cannot be opened, on_error gets errno and a message, and the call returns
// false. The receivers' return values are ignored here.
bool reportFile(const char* location, const clap_preset_discovery_metadata_receiver* receiver) {
    std::ifstream file(location != nullptr ? location : "", std::ios::binary);
    if (!file) {
        // errno is saved before building the message, since the string work could change it.
        const int error = errno;
        const std::string message = std::string("Could not open ") + (location != nullptr ? location : "(null)");
        receiver->on_error(receiver, error, message.c_str());
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        const std::vector<std::string> f = fields(line);
        const std::string& op = f[0];
        if (op == "begin") {
            // With only two fields the load key is null; a third field, even an empty one, is
            // passed as text.
            receiver->begin_preset(receiver, field(f, 1), f.size() > 2 ? f[2].c_str() : nullptr);
        } else if (op == "plugin") {
            const clap_universal_plugin_id id{field(f, 1), field(f, 2)};
            receiver->add_plugin_id(receiver, &id);
        } else if (op == "pack") {
            receiver->set_soundpack_id(receiver, field(f, 1));
        } else if (op == "flags") {
            // Non-numeric text parses as 0 in the strtoul and strtoull calls.
            receiver->set_flags(receiver, uint32_t(std::strtoul(field(f, 1), nullptr, 10)));
        } else if (op == "creator") {
            receiver->add_creator(receiver, field(f, 1));
        } else if (op == "description") {
            receiver->set_description(receiver, field(f, 1));
        } else if (op == "timestamps") {
            receiver->set_timestamps(receiver, std::strtoull(field(f, 1), nullptr, 10),
                                     std::strtoull(field(f, 2), nullptr, 10));
        } else if (op == "feature") {
            receiver->add_feature(receiver, field(f, 1));
        } else if (op == "extra") {
            receiver->add_extra_info(receiver, field(f, 1), field(f, 2));
        } else if (op == "error") {
            receiver->on_error(receiver, int32_t(std::strtol(field(f, 1), nullptr, 10)), field(f, 2));
        } else if (op == "fail") {
            return false;
        }
    }
    return true;
}

// File locations replay the file; any other kind reports the two built-in presets with lower-cased
// load keys and the gain's id. A false from begin_preset stops early but still counts as success.
// Any exception becomes false, since the function is noexcept.
bool getMetadata(const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                 const clap_preset_discovery_metadata_receiver* receiver) noexcept {
    try {
        if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE) return reportFile(location, receiver);
        const clap_universal_plugin_id gain{"clap", kGainId};
        for (const char* name : {kBuiltInPresetA, kBuiltInPresetB}) {
            std::string key(name);
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            if (!receiver->begin_preset(receiver, name, key.c_str())) return true;
            receiver->add_plugin_id(receiver, &gain);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// No provider extensions are offered.
const void* getExtension(const clap_preset_discovery_provider*, const char*) noexcept { return nullptr; }

uint32_t count(const clap_preset_discovery_factory*) noexcept { return kProviderCount; }

const clap_preset_discovery_provider_descriptor* getDescriptor(const clap_preset_discovery_factory*,
                                                               uint32_t index) noexcept {
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}

// Null arguments and unknown ids give null. Other ids from the table, except
// kNotCreatedProviderId, are created as Main with their own descriptor. The loop has no break, so
// the last matching entry wins.
const clap_preset_discovery_provider* create(const clap_preset_discovery_factory*,
                                             const clap_preset_discovery_indexer* indexer,
                                             const char* providerId) noexcept {
    if (indexer == nullptr || providerId == nullptr) return nullptr;
    ProviderKind kind;
    const clap_preset_discovery_provider_descriptor* descriptor = nullptr;
    if (std::strcmp(providerId, kPresetProviderId) == 0) {
        kind = ProviderKind::Main;
        descriptor = &kDescriptors[0];
    } else if (std::strcmp(providerId, kOddProviderId) == 0) {
        kind = ProviderKind::Odd;
        descriptor = &kDescriptors[1];
    } else if (std::strcmp(providerId, kInitFailsProviderId) == 0) {
        kind = ProviderKind::InitFails;
        descriptor = &kDescriptors[2];
    } else {
        // The descriptors with bad texts are created like good ones: the host must refuse them.
        for (const auto& d : kDescriptors) {
            if (std::strcmp(d.id, providerId) == 0 && std::strcmp(providerId, kNotCreatedProviderId) != 0) {
                descriptor = &d;
                kind = ProviderKind::Main;
            }
        }
        if (descriptor == nullptr) return nullptr;
    }
    // The nothrow form turns an allocation failure into a null provider instead of an exception.
    Provider* provider = new (std::nothrow) Provider{};
    if (provider == nullptr) return nullptr;
    // Setting provider_data to the record is what lets self, init, destroy and getMetadata find it
    // again.
    provider->clap = {descriptor, provider, &init, &destroy, &getMetadata, &getExtension};
    provider->indexer = indexer;
    provider->kind = kind;
    return &provider->clap;
}

const clap_preset_discovery_factory kFactory = {&count, &getDescriptor, &create};

}  // namespace

// Setting the variable, whatever its value, hides the factory.
const void* presetDiscoveryFactory() {
    return std::getenv(kNoFactoriesVariable) != nullptr ? nullptr : &kFactory;
}

}  // namespace zelvor::testplugin
