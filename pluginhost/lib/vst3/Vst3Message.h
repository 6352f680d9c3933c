#pragma once

// Vst3Message and Vst3AttributeList: the message and attribute-list objects the host hands a
// VST 3 plug-in (IHostApplication::createInstance, the host object's shared list) and fills
// itself (the channel-context list of IInfoListener). A plug-in's processor and controller use
// them to talk to each other.
//
// Everything stored comes from a plug-in, so it is bounded: a key of more than kMaxKeyBytes
// bytes, a text of more than kMaxStringUnits UTF-16 units (or one without a terminator within
// that many units), a byte block of more than kMaxBinaryBytes bytes and an entry beyond
// kMaxEntries are refused with kResultFalse and leave the list as it was; message ids are cut
// at kMaxKeyBytes bytes. Nothing the plug-in passes makes the host read or allocate beyond
// those bounds.
//
// Threads: neither class locks. A message or list is used by one thread at a time (the
// plug-in's own discipline); only the reference counts are atomic.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/core/String.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstmessage.h"

class Vst3AttributeList : public Steinberg::Vst::IAttributeList
{
public:
    static constexpr size_t kMaxKeyBytes = 1024;
    static constexpr size_t kMaxStringUnits = 1 << 20;
    static constexpr size_t kMaxBinaryBytes = size_t(64) << 20;
    static constexpr size_t kMaxEntries = 4096;

    Vst3AttributeList() = default;
    Vst3AttributeList(const Vst3AttributeList&) = delete;
    Vst3AttributeList& operator=(const Vst3AttributeList&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* string,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

    virtual ~Vst3AttributeList();

    // The host's own filling (channel-context lists): the text as UTF-16 under textKey, its
    // length in UTF-16 units as an int under lengthKey.
    void setStringWithLength(AttrID textKey, AttrID lengthKey, const base::core::String& text);
    size_t getEntryCount() const { return mEntries.size(); }

private:
    using Value = std::variant<int64_t, double, std::u16string, std::vector<uint8_t>>;
    // The key of an id, or false when the id is longer than kMaxKeyBytes.
    static bool keyOf(AttrID id, std::string& key);
    Steinberg::tresult store(AttrID id, Value&& value);
    const Value* find(AttrID id) const;

    std::atomic<Steinberg::uint32> mReferences{1};
    std::unordered_map<std::string, Value> mEntries;
};

class Vst3Message : public Steinberg::Vst::IMessage
{
public:
    Vst3Message() = default;
    Vst3Message(const Vst3Message&) = delete;
    Vst3Message& operator=(const Vst3Message&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

    virtual ~Vst3Message();

private:
    std::atomic<Steinberg::uint32> mReferences{1};
    std::string mId;
    Vst3AttributeList* mAttributes = nullptr;
};
