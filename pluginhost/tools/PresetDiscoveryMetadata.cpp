/*
 * Adapts the provider's C metadata callbacks to MetadataReceiver's virtual operations and
 * implements two receivers: one writes each callback as a record on a stream, the other prints it
 * as a console line. The constructor stores `this` as receiver_data, and every C callback recovers
 * the object from it. Every callback goes through `forward`, so an exception never crosses back
 * into the provider; the first one is parked in the receiver. sendLocation and printLocation ask
 * the provider first and call rethrowFailure only after get_metadata has returned. The caller then
 * calls end().
 */
#include "tools/PresetDiscoveryMetadata.h"

#include <string>

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "clap/ClapCallBoundary.h"
#include "tools/PluginTexts.h"
#include "tools/PresetDiscoveryLibrary.h"
#include "tools/UniversalPluginId.h"

using base::core::String;
using base::core::StringBuilder;

namespace preset_discovery {

// Defined here with external linkage so that console code in other files can print the same
// separator line.
const char kSeparatorLine[] = "-----------------------------------------------------";

namespace {

// receiver_data is the `this` stored by the MetadataReceiver constructor; a null receiver record
// yields null, and forward then answers its fallback.
MetadataReceiver* receiverOf(const clap_preset_discovery_metadata_receiver* receiver)
{
    return receiver != nullptr ? static_cast<MetadataReceiver*>(receiver->receiver_data) : nullptr;
}

// Runs one forwarded callback: after a failure nothing more is done, and nothing thrown here
// unwinds into the provider.
template <typename Result, typename Call>
Result forward(const clap_preset_discovery_metadata_receiver* receiver, Result fallback, Call&& call) noexcept
{
    // Once a failure is kept, every later callback answers the fallback without reaching the
    // virtual operation. For beginPreset that fallback is false; for the others the value is
    // dropped.
    MetadataReceiver* self = receiverOf(receiver);
    if (self == nullptr || self->hasFailed())
        return fallback;
    try {
        return call(*self);
    } catch (...) {
        self->keepFailure(std::current_exception());
        return fallback;
    }
}

void onErrorCallback(const clap_preset_discovery_metadata_receiver* r, int32_t osError, const char* message) noexcept
{
    // The comma operator turns each void operation into an int so forward can be instantiated with
    // a Result. The 0 is discarded by the caller.
    forward(r, 0, [&](MetadataReceiver& self) { return self.onError(osError, message), 0; });
}

bool beginPresetCallback(const clap_preset_discovery_metadata_receiver* r, const char* name,
                         const char* loadKey) noexcept
{
    return forward(r, false, [&](MetadataReceiver& self) { return self.beginPreset(name, loadKey); });
}

void addPluginIdCallback(const clap_preset_discovery_metadata_receiver* r, const clap_universal_plugin_id* id) noexcept
{
    // A null id from the provider becomes a record with null abi and id, so addPluginId always
    // receives a reference; the receivers then treat those texts as null.
    const clap_universal_plugin_id none{nullptr, nullptr};
    forward(r, 0, [&](MetadataReceiver& self) { return self.addPluginId(id != nullptr ? *id : none), 0; });
}

void setSoundPackIdCallback(const clap_preset_discovery_metadata_receiver* r, const char* id) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.setSoundPackId(id), 0; });
}

void setFlagsCallback(const clap_preset_discovery_metadata_receiver* r, uint32_t flags) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.setFlags(flags), 0; });
}

void addCreatorCallback(const clap_preset_discovery_metadata_receiver* r, const char* creator) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.addCreator(creator), 0; });
}

void setDescriptionCallback(const clap_preset_discovery_metadata_receiver* r, const char* description) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.setDescription(description), 0; });
}

void setTimestampsCallback(const clap_preset_discovery_metadata_receiver* r, clap_timestamp creation,
                           clap_timestamp modification) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.setTimestamps(creation, modification), 0; });
}

void addFeatureCallback(const clap_preset_discovery_metadata_receiver* r, const char* feature) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.addFeature(feature), 0; });
}

void addExtraInfoCallback(const clap_preset_discovery_metadata_receiver* r, const char* key,
                          const char* value) noexcept
{
    forward(r, 0, [&](MetadataReceiver& self) { return self.addExtraInfo(key, value), 0; });
}

void println(const StringBuilder& line)
{
    base::core::System::out()->println(line.toString());
}

}  // namespace

// The function pointers must appear in the field order of clap_preset_discovery_metadata_receiver.
// Copying is deleted because the record points back at this object.
MetadataReceiver::MetadataReceiver()
    : mClapReceiver{this,
                    &onErrorCallback,
                    &beginPresetCallback,
                    &addPluginIdCallback,
                    &setSoundPackIdCallback,
                    &setFlagsCallback,
                    &addCreatorCallback,
                    &setDescriptionCallback,
                    &setTimestampsCallback,
                    &addFeatureCallback,
                    &addExtraInfoCallback}
{
}

bool MetadataReceiver::askProvider(const Indexer& indexer, uint32_t kind, const String& location)
{
    // mLocation is set before anything else so that convert's log lines for this call name the
    // location. It is set even when no provider is present.
    mLocation = location;
    // The UTF-8 copy is held in a local so the pointer passed to get_metadata stays valid for the
    // whole call.
    const std::string text = location.toUtf8();
    const clap_preset_discovery_provider* provider = indexer.getProvider();
    if (provider == nullptr)
        return false;
    // The fallback false is answered when the call to the provider does not complete normally, so
    // false also covers a thrown call.
    return clapPluginCall(false, [&] {
        return provider->get_metadata(provider, kind, text.c_str(), &mClapReceiver);
    });
}

void MetadataReceiver::rethrowFailure() const
{
    if (mFailure != nullptr)
        std::rethrow_exception(mFailure);
}

void MetadataReceiver::keepFailure(std::exception_ptr failure)
{
    // Only the first failure is kept; later ones are dropped, so rethrowFailure reports the
    // failure that started the breakdown.
    if (mFailure == nullptr)
        mFailure = failure;
}

String MetadataReceiver::convert(const char* text, const char* argumentName) const
{
    bool valid = true;
    String error;
    String converted = plugin_texts::decode(text, valid, &error);
    if (valid)
        return converted;
    StringBuilder message;
    // For example, malformed bytes in a creator text yield "Invalid UTF-8 string for argument
    // creator: ", the decoder's error, ", " and the location. This text is both logged and
    // returned.
    message << "Invalid UTF-8 string for argument " << argumentName << ": " << error << ", " << mLocation;
    const String logText = message.toString();
    base::core::logError(logText);
    return logText;
}

// --- MetadataSender ------------------------------------------------------------------------

void MetadataSender::sendLocation(const Indexer& indexer, uint32_t kind, const String& location)
{
    // The provider's boolean answer is ignored here. Rethrowing only after get_metadata returns
    // lets a lost connection reach the owner without unwinding through the provider.
    askProvider(indexer, kind, location);
    rethrowFailure();
}

void MetadataSender::onError(int32_t, const char* message)
{
    // convert logs the bad text but does not report validity, so the message is decoded a second
    // time. An invalid message is then sent as the empty text rather than the log text. osError is
    // not written.
    String text = convert(message, "errorMessage");
    bool valid = true;
    plugin_texts::decode(message, valid);
    mOut.writeByte(kErrorRecord);
    mOut.writeString(valid ? text : String());
}

bool MetadataSender::beginPreset(const char* name, const char* loadKey)
{
    String nameText = convert(name, "name");
    String keyText = convert(loadKey, "load_key");
    mOut.writeByte(kBeginPresetRecord);
    mOut.writeString(nameText);
    mOut.writeString(keyText);
    // Always answers true, so beginPreset itself never asks the provider to stop. Only the failure
    // path in forward answers false.
    return true;
}

void MetadataSender::addPluginId(const clap_universal_plugin_id& id)
{
    mOut.writeByte(kPluginIdRecord);
    writeUniversalPluginId(id, mOut);
}

void MetadataSender::setSoundPackId(const char* soundPackId)
{
    String text = convert(soundPackId, "collection_id");
    mOut.writeByte(kSoundPackIdRecord);
    mOut.writeString(text);
}

void MetadataSender::setFlags(uint32_t flags)
{
    mOut.writeByte(kFlagsRecord);
    // The cast keeps the bit pattern: 0x80000000 is written as the int32 -2147483648.
    mOut.writeInt32(static_cast<int32_t>(flags));
}

void MetadataSender::addCreator(const char* creator)
{
    String text = convert(creator, "creator");
    mOut.writeByte(kCreatorRecord);
    mOut.writeString(text);
}

void MetadataSender::setDescription(const char* description)
{
    String text = convert(description, "description");
    mOut.writeByte(kDescriptionRecord);
    mOut.writeString(text);
}

void MetadataSender::setTimestamps(uint64_t creationTime, uint64_t modificationTime)
{
    mOut.writeByte(kTimestampsRecord);
    // Likewise, a timestamp above INT64_MAX is written as a negative int64 with the same 64 bits.
    mOut.writeInt64(static_cast<int64_t>(creationTime));
    mOut.writeInt64(static_cast<int64_t>(modificationTime));
}

void MetadataSender::addFeature(const char* feature)
{
    String text = convert(feature, "feature");
    mOut.writeByte(kFeatureRecord);
    mOut.writeString(text);
}

void MetadataSender::addExtraInfo(const char* key, const char* value)
{
    String keyText = convert(key, "key");
    String valueText = convert(value, "value");
    mOut.writeByte(kExtraInfoRecord);
    mOut.writeString(keyText);
    mOut.writeString(valueText);
}

void MetadataSender::end()
{
    mOut.writeByte(kEndRecord);
    // Records accumulate in the stream until here; this is the only flush, once per location.
    mOut.flush();
}

// --- PresetDiscoveryMetadataPrinter --------------------------------------------------------

void PresetDiscoveryMetadataPrinter::printLocation(const Indexer& indexer, uint32_t kind, const String& location)
{
    // The failure line is printed before rethrowing, so it appears even when a callback failure
    // follows.
    if (!askProvider(indexer, kind, location)) {
        StringBuilder line;
        line << "Failed to get preset metadata for uri: " << location;
        println(line);
    }
    rethrowFailure();
}

void PresetDiscoveryMetadataPrinter::onError(int32_t osError, const char* message)
{
    StringBuilder line;
    // raw is used, so a malformed message is shown without the UTF-8 check and log line; the OS
    // error code follows it.
    line << "on error: " << plugin_texts::raw(message) << ", errno: " << osError;
    println(line);
}

bool PresetDiscoveryMetadataPrinter::beginPreset(const char* name, const char* loadKey)
{
    StringBuilder line;
    line << "begin preset: " << convert(name, "name") << ", load_key: ";
    // A null load key prints as "null", unlike the name, which convert turns into the empty text.
    if (loadKey == nullptr)
        line << "null";
    else
        line << plugin_texts::raw(loadKey);
    println(line);
    return true;
}

void PresetDiscoveryMetadataPrinter::addPluginId(const clap_universal_plugin_id& id)
{
    StringBuilder line;
    line << "add plugin: " << plugin_texts::raw(id.abi) << ", " << plugin_texts::raw(id.id);
    println(line);
}

void PresetDiscoveryMetadataPrinter::setSoundPackId(const char* soundPackId)
{
    StringBuilder line;
    line << "set sound pack id: " << convert(soundPackId, "collection_id");
    println(line);
}

void PresetDiscoveryMetadataPrinter::setFlags(uint32_t flags)
{
    StringBuilder line;
    // flags is unsigned, so every bit set prints 4294967295 rather than a negative number.
    line << "set flags: " << flags;
    println(line);
}

void PresetDiscoveryMetadataPrinter::addCreator(const char* creator)
{
    StringBuilder line;
    line << "add creator: " << convert(creator, "creator");
    println(line);
}

void PresetDiscoveryMetadataPrinter::setDescription(const char* description)
{
    StringBuilder line;
    line << "set description: " << convert(description, "description");
    println(line);
}

void PresetDiscoveryMetadataPrinter::setTimestamps(uint64_t creationTime, uint64_t modificationTime)
{
    StringBuilder line;
    line << "set timestamps: ctime: ";
    // appendUInt64 keeps timestamps above INT64_MAX positive in the output.
    line.appendUInt64(creationTime);
    line << ", mtime: ";
    line.appendUInt64(modificationTime);
    println(line);
}

void PresetDiscoveryMetadataPrinter::addFeature(const char* feature)
{
    StringBuilder line;
    line << "add feature: " << convert(feature, "feature");
    println(line);
}

void PresetDiscoveryMetadataPrinter::addExtraInfo(const char* key, const char* value)
{
    StringBuilder line;
    line << "add extra info: key: " << convert(key, "key") << ", value: " << convert(value, "value");
    println(line);
}

void PresetDiscoveryMetadataPrinter::end()
{
    base::core::System::out()->println(String(kSeparatorLine));
}

}  // namespace preset_discovery
