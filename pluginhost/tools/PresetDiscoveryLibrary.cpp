/*
 * Hosts a plug-in's CLAP preset-discovery factory: Library::init asks the factory for up to
 * kMaxProviders providers and gives each one an Indexer of its own, whose C callback table leads
 * back to it through indexer_data. A provider's declarations of file types, locations and sound
 * packs arrive through those callbacks and are kept, decoded, in its Indexer, up to
 * kMaxDeclarations in all. The Indexer then serialises them with writeDescriptor or prints them
 * with printDescriptor. Each Indexer owns the provider it was given and destroys it, and the
 * Library clears its indexers before it lets go of its plug-in.
 */
#include "tools/PresetDiscoveryLibrary.h"

#include <new>

#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "clap/ClapCallBoundary.h"
#include "clap/ClapPlugin.h"
#include "tools/PluginTexts.h"
#include "tools/PresetDiscoveryTool.h"

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace preset_discovery {

namespace {

// The indexer's identity towards providers: the values of the CLAP host descriptor.
constexpr char kIndexerName[] = "Zelvor Studio";
constexpr char kIndexerVendor[] = "Zelvor GmbH";
constexpr char kIndexerUrl[] = "https://www.zelvor.com";
constexpr char kIndexerVersion[] = "6.1";

// The Indexer comes back from the indexer_data that the constructor set to this; a null indexer
// pointer gives null.
Indexer* indexerOf(const clap_preset_discovery_indexer* indexer)
{
    return indexer != nullptr ? static_cast<Indexer*>(indexer->indexer_data) : nullptr;
}

// The C callbacks: nothing thrown here may unwind into the provider's frames.
bool declareFileTypeCallback(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype* declaration) noexcept
{
    Indexer* self = indexerOf(indexer);
    // A null Indexer or declaration is answered with false rather than dereferenced.
    if (self == nullptr || declaration == nullptr)
        return false;
    // catch (...) turns every exception, std::bad_alloc from storing the record included, into
    // false, so that none crosses the noexcept C boundary.
    try {
        return self->declareFileType(*declaration);
    } catch (...) {
        return false;
    }
}

// Locations get the same guard as file types.
bool declareLocationCallback(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location* declaration) noexcept
{
    Indexer* self = indexerOf(indexer);
    if (self == nullptr || declaration == nullptr)
        return false;
    try {
        return self->declareLocation(*declaration);
    } catch (...) {
        return false;
    }
}

// Sound packs get the same guard as file types.
bool declareSoundPackCallback(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack* declaration) noexcept
{
    Indexer* self = indexerOf(indexer);
    if (self == nullptr || declaration == nullptr)
        return false;
    try {
        return self->declareSoundPack(*declaration);
    } catch (...) {
        return false;
    }
}

// A null extensionId is passed on as it is; getExtension ignores its argument.
const void* getExtensionCallback(const clap_preset_discovery_indexer* indexer,
                                 const char* extensionId) noexcept
{
    Indexer* self = indexerOf(indexer);
    if (self == nullptr)
        return nullptr;
    try {
        return self->getExtension(extensionId);
    } catch (...) {
        return nullptr;
    }
}

void println(const StringBuilder& line)
{
    base::core::System::out()->println(line.toString());
}

}  // namespace

// Each text is decoded at once, so malformed UTF-8 becomes a null String rather than an error.
// flags and the timestamp are stored as signed 64-bit values, and printDescriptor casts them back
// to unsigned.
SoundPack::SoundPack(const clap_preset_discovery_soundpack& declaration)
    : flags(static_cast<int64_t>(declaration.flags)),
      name(plugin_texts::decodeOrNull(declaration.name)),
      id(plugin_texts::decodeOrNull(declaration.id)),
      description(plugin_texts::decodeOrNull(declaration.description)),
      homepageUrl(plugin_texts::decodeOrNull(declaration.homepage_url)),
      imagePath(plugin_texts::decodeOrNull(declaration.image_path)),
      vendor(plugin_texts::decodeOrNull(declaration.vendor)),
      releaseTimestamp(static_cast<int64_t>(declaration.release_timestamp))
{
}

// indexer_data is this, so an Indexer must keep one address while its provider can call back;
// Library holds each one through a unique_ptr for that reason.
Indexer::Indexer()
    : mClapIndexer{CLAP_VERSION,
                   kIndexerName,
                   kIndexerVendor,
                   kIndexerUrl,
                   kIndexerVersion,
                   this,
                   &declareFileTypeCallback,
                   &declareLocationCallback,
                   &declareSoundPackCallback,
                   &getExtensionCallback}
{
}

Indexer::~Indexer()
{
    destroyProvider();
}

void Indexer::destroyProvider()
{
    // The members are cleared before destroy is called. A second call therefore finds nothing to
    // destroy, and a callback made during destroy sees no provider.
    const clap_preset_discovery_provider* created = mCreated;
    mCreated = nullptr;
    mProvider = nullptr;
    // A provider that has no destroy function is only forgotten.
    if (created != nullptr && created->destroy != nullptr)
        clapPluginCallVoid([&] { created->destroy(created); });
}

void Indexer::initProvider(const clap_preset_discovery_provider* provider)
{
    // Any earlier provider is destroyed first. The new one is recorded in mCreated before any
    // check, so a provider discarded below is still destroyed later.
    destroyProvider();
    mCreated = provider;
    if (provider == nullptr)
        return;
    const clap_preset_discovery_provider_descriptor* descriptor = provider->desc;
    bool idValid = false;
    bool nameValid = false;
    bool vendorValid = false;
    String id;
    String name;
    String vendor;
    if (descriptor != nullptr) {
        id = plugin_texts::decode(descriptor->id, idValid);
        name = plugin_texts::decode(descriptor->name, nameValid);
        vendor = plugin_texts::decode(descriptor->vendor, vendorValid);
        // decode reports a null text as valid and empty, so these checks are what make a missing
        // id, name or vendor invalid.
        idValid = idValid && descriptor->id != nullptr;
        nameValid = nameValid && descriptor->name != nullptr;
        vendorValid = vendorValid && descriptor->vendor != nullptr;
    }
    // A null descriptor leaves all three flags false, so it is discarded too; the log shows
    // whatever texts were decoded before the discard.
    if (!idValid || !nameValid || !vendorValid) {
        StringBuilder text;
        text << "Discard PresetDiscovery provider because it has invalid UTF-8 in its descriptor. "
                "What we got so far, id: "
             << id << ", name: " << name << ", vendor: " << vendor;
        base::core::logError(text.toString());
        return;
    }
    // The host calls init, get_metadata and destroy; a provider without them cannot serve.
    if (provider->init == nullptr || provider->get_metadata == nullptr) {
        StringBuilder text;
        text << "Discard PresetDiscovery provider " << id << " because it lacks init or get_metadata";
        base::core::logError(text.toString());
        return;
    }
    // The texts are stored before init, so a cut-off message logged for a declaration made during
    // init names this provider.
    mId = id;
    mName = name;
    mVendor = vendor;
    mProvider = provider;
    // On false, whether from init or from the call's fallback value, the provider stops serving.
    // It stays in mCreated and is still destroyed.
    if (!clapPluginCall(false, [&] { return provider->init(provider); })) {
        mProvider = nullptr;
        mId = String();
        mName = String();
        mVendor = String();
    }
}

bool Indexer::roomForDeclaration()
{
    // The three lists share one bound, so declarations of any kind count against it together.
    if (mFileTypes.size() + mLocations.size() + mSoundPacks.size() < kMaxDeclarations)
        return true;
    // Only the first refused declaration is logged; every later one is refused silently.
    if (!mDeclarationsCutOff) {
        mDeclarationsCutOff = true;
        StringBuilder text;
        text << "PresetDiscovery provider " << mId << " declares more than "
             << static_cast<uint32_t>(kMaxDeclarations) << " records; the rest are left out";
        base::core::logError(text.toString());
    }
    return false;
}

bool Indexer::declareFileType(const clap_preset_discovery_filetype& declaration)
{
    if (!roomForDeclaration())
        return false;
    // A record with malformed texts is still stored, with null Strings in their place.
    mFileTypes.push_back(FileType{plugin_texts::decodeOrNull(declaration.name),
                                  plugin_texts::decodeOrNull(declaration.description),
                                  plugin_texts::decodeOrNull(declaration.file_extension)});
    return true;
}

bool Indexer::declareLocation(const clap_preset_discovery_location& declaration)
{
    if (!roomForDeclaration())
        return false;
    mLocations.push_back(Location{plugin_texts::decodeOrNull(declaration.name),
                                  static_cast<int32_t>(declaration.kind),
                                  plugin_texts::decodeOrNull(declaration.location),
                                  static_cast<int64_t>(declaration.flags)});
    return true;
}

bool Indexer::declareSoundPack(const clap_preset_discovery_soundpack& declaration)
{
    if (!roomForDeclaration())
        return false;
    mSoundPacks.push_back(SmartPtr<SoundPack>(new SoundPack(declaration)));
    return true;
}

// No indexer extension is offered, so every id gets null.
const void* Indexer::getExtension(const char*)
{
    return nullptr;
}

// Each section is an int32 count followed by records that each begin with a marker byte. The order
// is locations, then file types, then sound packs, which a reader of this stream must follow. It
// differs from printDescriptor, which lists file types first.
void Indexer::writeDescriptor(base::core::OutputStream& out) const
{
    out.writeByte(kProviderMarker);
    out.writeString(mId);
    out.writeString(mName);
    out.writeString(mVendor);
    out.writeInt32(static_cast<int32_t>(mLocations.size()));
    for (const Location& location : mLocations) {
        out.writeByte(kLocationMarker);
        out.writeString(location.name);
        out.writeInt32(location.kind);
        out.writeString(location.location);
        out.writeInt64(location.flags);
    }
    out.writeInt32(static_cast<int32_t>(mFileTypes.size()));
    for (const FileType& fileType : mFileTypes) {
        out.writeByte(kFileTypeMarker);
        out.writeString(fileType.name);
        out.writeString(fileType.description);
        out.writeString(fileType.extension);
    }
    out.writeInt32(static_cast<int32_t>(mSoundPacks.size()));
    for (const SmartPtr<SoundPack>& pack : mSoundPacks) {
        out.writeByte(kSoundPackMarker);
        // Sound-pack fields are written id first, in an order of their own that a reader must
        // match.
        out.writeString(pack->id);
        out.writeString(pack->name);
        out.writeString(pack->vendor);
        out.writeString(pack->description);
        out.writeString(pack->homepageUrl);
        out.writeString(pack->imagePath);
        out.writeInt64(pack->flags);
        out.writeInt64(pack->releaseTimestamp);
    }
}

void Indexer::printDescriptor() const
{
    // Only called for an Indexer that kept a provider: mProvider is dereferenced unchecked, and
    // initProvider has already refused a null descriptor.
    const clap_preset_discovery_provider_descriptor* descriptor = mProvider->desc;
    {
        StringBuilder line;
        line << "### Provider: name: " << mName << ", id: " << mId << ", vendor: " << mVendor
             << ", clap_version: " << descriptor->clap_version.major << "."
             << descriptor->clap_version.minor << "." << descriptor->clap_version.revision << "\n";
        println(line);
    }
    for (const FileType& fileType : mFileTypes) {
        StringBuilder line;
        line << " - file type: name: " << fileType.name << ", description: " << fileType.description
             << ", extension: " << fileType.extension;
        println(line);
    }
    for (const Location& location : mLocations) {
        StringBuilder line;
        line << " - preset location: name: " << location.name << ", URI: " << location.location
             << ", flags: ";
        // The cast back restores the unsigned CLAP value: a flag word with only the top bit set
        // prints as 9223372036854775808 rather than a negative number.
        line.appendUInt64(static_cast<uint64_t>(location.flags));
        println(line);
    }
    for (const SmartPtr<SoundPack>& pack : mSoundPacks) {
        StringBuilder line;
        line << " - preset collection: name: " << pack->name << ", id: " << pack->id
             << ", description: " << pack->description << ", flags: ";
        line.appendUInt64(static_cast<uint64_t>(pack->flags));
        line << ", homepage: " << pack->homepageUrl << ", image: " << pack->imagePath
             << ", vendor: " << pack->vendor << ", release timestamp: ";
        line.appendUInt64(static_cast<uint64_t>(pack->releaseTimestamp));
        println(line);
    }
}

Library::Library(ClapPlugin* plugin) : mPlugin(plugin) {}

Library::~Library()
{
    // Providers are destroyed while their module is still loaded.
    mIndexers.clear();
    mPlugin = nullptr;
}

// Returns false only when there is no plug-in or no complete factory. Providers that fail one by
// one are skipped, and init still returns true, possibly with no indexers.
bool Library::init()
{
    if (mPlugin == nullptr)
        return false;
    const auto* factory =
        static_cast<const clap_preset_discovery_factory*>(mPlugin->getPresetDiscoveryFactory());
    if (factory == nullptr || factory->count == nullptr || factory->get_descriptor == nullptr ||
        factory->create == nullptr)
        return false;
    // A count call that fails yields the fallback 0, so the loop then creates no providers.
    uint32_t count = clapPluginCall(0u, [&] { return factory->count(factory); });
    if (count > kMaxProviders) {
        StringBuilder text;
        text << "PresetDiscovery factory of " << mPlugin->getPath() << " counts " << count
             << " providers; only the first " << kMaxProviders << " are used";
        base::core::logError(text.toString());
        count = kMaxProviders;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The Indexer is made before create because create takes its clap indexer struct; it is
        // dropped at the end of an iteration that skips its provider.
        auto indexer = std::make_unique<Indexer>();
        const clap_preset_discovery_provider_descriptor* descriptor =
            clapPluginCall<const clap_preset_discovery_provider_descriptor*>(
                nullptr, [&] { return factory->get_descriptor(factory, i); });
        // Descriptors with no id or a zero major version are skipped without calling create.
        if (descriptor == nullptr || descriptor->id == nullptr ||
            descriptor->clap_version.major == 0)
            continue;
        const clap_preset_discovery_provider* provider =
            clapPluginCall<const clap_preset_discovery_provider*>(nullptr, [&] {
                return factory->create(factory, indexer->getClapIndexer(), descriptor->id);
            });
        if (provider == nullptr)
            continue;
        // initProvider takes charge of the provider even when it discards it. An Indexer left
        // behind here destroys that provider as it goes out of scope.
        indexer->initProvider(provider);
        // Only indexers whose provider passed initProvider are kept, so printDescriptor can rely
        // on a provider being present.
        if (indexer->getProvider() != nullptr)
            mIndexers.push_back(std::move(indexer));
    }
    return true;
}

void Library::printProviders(bool scan) const
{
    {
        StringBuilder line;
        line << "Providers count: " << static_cast<int32_t>(mIndexers.size());
        println(line);
    }
    for (const auto& indexer : mIndexers)
        indexer->printDescriptor();
    // Locations are scanned only after every provider's descriptor has been printed.
    if (scan) {
        for (const auto& indexer : mIndexers)
            scanLocations(*indexer);
    }
}

}  // namespace preset_discovery
