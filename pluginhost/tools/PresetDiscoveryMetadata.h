#pragma once
// Receivers of the preset metadata that a CLAP preset-discovery provider reports for one
// location: MetadataReceiver holds the CLAP receiver record and forwards each C callback to a
// virtual operation; MetadataSender writes every callback at once as one record on the metadata
// service's connection; PresetDiscoveryMetadataPrinter prints one line per callback.
//
// Texts from the provider: null is empty; malformed UTF-8 is logged ("Invalid UTF-8 string for
// argument ...") and the log text takes the argument's place (on_error sends the empty text).
//
// Failures inside a callback (the connection is gone) never unwind into the provider: the
// receiver keeps the first one, ignores the callbacks after it, and the owner rethrows it when
// get_metadata has returned (rethrowFailure).
//
// Threads: the thread that asks the provider; a receiver serves one location on one thread.
#include <cstdint>
#include <exception>

#include "base/core/String.h"
#include "clap/abi/PresetDiscoveryFactory.h"

namespace base::core {
class OutputStream;
}

namespace preset_discovery {

class Indexer;

// Record bytes of the preset metadata stream.
constexpr int kErrorRecord = 1;
constexpr int kEndRecord = 3;
constexpr int kBeginPresetRecord = 44;
constexpr int kPluginIdRecord = 46;
constexpr int kSoundPackIdRecord = 47;
constexpr int kFlagsRecord = 48;
constexpr int kCreatorRecord = 49;
constexpr int kDescriptionRecord = 50;
constexpr int kTimestampsRecord = 51;
constexpr int kFeatureRecord = 52;
constexpr int kExtraInfoRecord = 53;

class MetadataReceiver
{
public:
    MetadataReceiver();
    virtual ~MetadataReceiver() = default;
    MetadataReceiver(const MetadataReceiver&) = delete;
    MetadataReceiver& operator=(const MetadataReceiver&) = delete;

    virtual void onError(int32_t osError, const char* message) = 0;
    virtual bool beginPreset(const char* name, const char* loadKey) = 0;
    virtual void addPluginId(const clap_universal_plugin_id& id) = 0;
    virtual void setSoundPackId(const char* soundPackId) = 0;
    virtual void setFlags(uint32_t flags) = 0;
    virtual void addCreator(const char* creator) = 0;
    virtual void setDescription(const char* description) = 0;
    virtual void setTimestamps(uint64_t creationTime, uint64_t modificationTime) = 0;
    virtual void addFeature(const char* feature) = 0;
    virtual void addExtraInfo(const char* key, const char* value) = 0;
    // The end of one location's metadata.
    virtual void end() = 0;

    // Asks the indexer's provider for the metadata of (kind, location) with this receiver.
    // Answers the provider's result (false also when the call threw).
    bool askProvider(const Indexer& indexer, uint32_t kind, const base::core::String& location);

    // Passes the first failure met inside a callback on, if any.
    void rethrowFailure() const;

    const clap_preset_discovery_metadata_receiver* getClapReceiver() const { return &mClapReceiver; }

    // Called by the C callbacks; a failure is kept.
    void keepFailure(std::exception_ptr failure);
    bool hasFailed() const { return mFailure != nullptr; }

protected:
    // The provider's text as a String; malformed UTF-8 is logged and the log text is answered.
    base::core::String convert(const char* text, const char* argumentName) const;

    base::core::String mLocation;

private:
    clap_preset_discovery_metadata_receiver mClapReceiver;
    std::exception_ptr mFailure;
};

// Writes the records of the metadata stream to the connection; only end() flushes.
class MetadataSender : public MetadataReceiver
{
public:
    explicit MetadataSender(base::core::OutputStream& out) : mOut(out) {}

    // Asks the indexer's provider for the location's metadata; the records are written while
    // it runs. The provider's answer is not looked at: the owner writes end() in any case.
    void sendLocation(const Indexer& indexer, uint32_t kind, const base::core::String& location);

    void onError(int32_t osError, const char* message) override;
    bool beginPreset(const char* name, const char* loadKey) override;
    void addPluginId(const clap_universal_plugin_id& id) override;
    void setSoundPackId(const char* soundPackId) override;
    void setFlags(uint32_t flags) override;
    void addCreator(const char* creator) override;
    void setDescription(const char* description) override;
    void setTimestamps(uint64_t creationTime, uint64_t modificationTime) override;
    void addFeature(const char* feature) override;
    void addExtraInfo(const char* key, const char* value) override;
    void end() override;

private:
    base::core::OutputStream& mOut;
};

// Prints one line per callback on standard output; end() prints the separator line.
class PresetDiscoveryMetadataPrinter : public MetadataReceiver
{
public:
    // Asks the provider; prints "Failed to get preset metadata for uri: " + location when it
    // answers false. The caller then calls end().
    void printLocation(const Indexer& indexer, uint32_t kind, const base::core::String& location);

    void onError(int32_t osError, const char* message) override;
    bool beginPreset(const char* name, const char* loadKey) override;
    void addPluginId(const clap_universal_plugin_id& id) override;
    void setSoundPackId(const char* soundPackId) override;
    void setFlags(uint32_t flags) override;
    void addCreator(const char* creator) override;
    void setDescription(const char* description) override;
    void setTimestamps(uint64_t creationTime, uint64_t modificationTime) override;
    void addFeature(const char* feature) override;
    void addExtraInfo(const char* key, const char* value) override;
    void end() override;
};

// The separator line the printer ends each location with: 53 '-'.
extern const char kSeparatorLine[];

}  // namespace preset_discovery
