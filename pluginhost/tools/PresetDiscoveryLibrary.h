#pragma once
// The host side of a CLAP module's preset discovery: a Library walks the module's
// preset-discovery factory and makes one Indexer per provider; the provider declares its file
// types, locations and sound packs to the indexer from its init, and later reports the presets
// of a location to a MetadataReceiver (PresetDiscoveryMetadata.h).
//
// Ownership: a Library is counted and holds its ClapPlugin, so the module stays loaded while
// the library lives; it owns its indexers, and each indexer owns its provider (destroyed with
// the indexer, before the library lets the module go) and its records.
//
// Threads: a library, its indexers and providers are used by one thread at a time: the thread
// that called init (the metadata service's command thread, or the main thread for command 1
// and the console tools). The module itself is loaded on the host's main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/core/RefCountable.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "clap/abi/PresetDiscoveryFactory.h"

namespace base::core {
class OutputStream;
}

class ClapPlugin;

namespace preset_discovery {

// Stream markers of a provider's descriptor.
constexpr int kProviderMarker = 40;
constexpr int kFileTypeMarker = 41;
constexpr int kLocationMarker = 42;
constexpr int kSoundPackMarker = 43;

// Declared records are kept up to these counts; a provider that declares more is cut off with
// one log line, so its init cannot make the host's memory or replies grow without bound.
constexpr size_t kMaxDeclarations = 4096;
// Providers of one factory taken at most.
constexpr uint32_t kMaxProviders = 1024;

struct FileType
{
    base::core::String name;
    base::core::String description;
    base::core::String extension;  // without the dot
};

struct Location
{
    base::core::String name;
    int32_t kind = 0;              // CLAP_PRESET_DISCOVERY_LOCATION_FILE or _PLUGIN
    base::core::String location;   // a native path for the file kind; empty for the plug-in kind
    int64_t flags = 0;             // the 32 CLAP flag bits, widened without sign
};

class SoundPack : public base::core::RefCountable
{
public:
    explicit SoundPack(const clap_preset_discovery_soundpack& declaration);

    int64_t flags;
    base::core::String name;
    base::core::String id;
    base::core::String description;
    base::core::String homepageUrl;
    base::core::String imagePath;
    base::core::String vendor;
    int64_t releaseTimestamp;
};

class Indexer
{
public:
    Indexer();
    // Destroys the provider (when one was created), then the records.
    virtual ~Indexer();
    Indexer(const Indexer&) = delete;
    Indexer& operator=(const Indexer&) = delete;

    // Takes the provider over (destroyed with the indexer in any case), checks its descriptor
    // and runs its init, during which it declares its records. Afterwards getProvider() is null
    // when the provider was refused: a descriptor text that is null or not UTF-8 (logged), a
    // provider without the functions the host calls, or an init that answered false.
    void initProvider(const clap_preset_discovery_provider* provider);

    virtual bool declareFileType(const clap_preset_discovery_filetype& declaration);
    virtual bool declareLocation(const clap_preset_discovery_location& declaration);
    virtual bool declareSoundPack(const clap_preset_discovery_soundpack& declaration);
    // No extension is offered to providers.
    virtual const void* getExtension(const char* extensionId);

    // The descriptor in the stream form of the metadata service (no flush).
    void writeDescriptor(base::core::OutputStream& out) const;
    // The console form: the provider line, an empty line, then the records.
    void printDescriptor() const;

    const clap_preset_discovery_indexer* getClapIndexer() const { return &mClapIndexer; }
    const clap_preset_discovery_provider* getProvider() const { return mProvider; }
    const base::core::String& getId() const { return mId; }
    const base::core::String& getName() const { return mName; }
    const base::core::String& getVendor() const { return mVendor; }
    const std::vector<FileType>& getFileTypes() const { return mFileTypes; }
    const std::vector<Location>& getLocations() const { return mLocations; }
    const std::vector<base::core::SmartPtr<SoundPack>>& getSoundPacks() const { return mSoundPacks; }

private:
    // Whether one more record may be kept; logs the first refusal.
    bool roomForDeclaration();
    void destroyProvider();

    clap_preset_discovery_indexer mClapIndexer;
    // Created by the factory for this indexer; destroyed by the indexer.
    const clap_preset_discovery_provider* mCreated = nullptr;
    // The accepted provider, or null.
    const clap_preset_discovery_provider* mProvider = nullptr;
    base::core::String mId;
    base::core::String mName;
    base::core::String mVendor;
    std::vector<FileType> mFileTypes;
    std::vector<Location> mLocations;
    std::vector<base::core::SmartPtr<SoundPack>> mSoundPacks;
    bool mDeclarationsCutOff = false;
};

class Library : public base::core::RefCountable
{
public:
    explicit Library(ClapPlugin* plugin);
    ~Library() override;

    // Builds the indexers. False only without a plug-in or without a preset-discovery factory;
    // true otherwise, also when every provider was left out.
    bool init();

    const std::vector<std::unique_ptr<Indexer>>& getIndexers() const { return mIndexers; }

    // "Providers count: " and every provider's description; with scan, then the presets of
    // every location of every provider.
    void printProviders(bool scan) const;

private:
    base::core::SmartPtr<ClapPlugin> mPlugin;
    std::vector<std::unique_ptr<Indexer>> mIndexers;
};

}  // namespace preset_discovery
