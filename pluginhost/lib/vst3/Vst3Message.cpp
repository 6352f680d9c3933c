/*
 * Implements the bounded attribute list and the message object a plug-in uses. Each carries an
 * atomic reference count that starts at 1 and never goes below 0. Every setter turns the plug-in's
 * id into a length-checked key and goes through store, which replaces an existing entry or adds a
 * new one up to kMaxEntries. Getters look the key up through find and check the stored alternative
 * before copying it out. A message creates its attribute list on first request and releases it
 * when the message is destroyed.
 */
#include "vst3/Vst3Message.h"

#include <algorithm>
#include <cstring>

#include "vst3/Vst3CallBoundary.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A plug-in that releases more than it took must not free the object twice: the count stops
// at 0. Answers the new count; deletes the object when it reached 0.
template <typename Object>
uint32 releaseCounted(std::atomic<uint32>& references, Object* object)
{
    // The compare-exchange reloads current after each failed attempt, so racing releases each take
    // exactly one step. The thread that moves the count from 1 to 0 deletes the object, then
    // returns a local value without touching freed memory.
    uint32 current = references.load();
    do {
        if (current == 0)
            return 0;
    } while (!references.compare_exchange_weak(current, current - 1));
    if (current == 1)
        delete object;
    return current - 1;
}

// The length of a zero-terminated text read from a plug-in, looking at no more than limit + 1
// units; limit + 1 when no terminator was found within them.
size_t boundedLength(const char* text, size_t limit)
{
    // Reading stops after limit + 1 bytes, so a too-long text shows up as a length above limit:
    // with limit 1024, a 2000-byte or unterminated id gives 1025.
    return strnlen(text, limit + 1);
}

size_t boundedLength16(const TChar* text, size_t limit)
{
    size_t n = 0;
    while (n <= limit && text[n] != 0)
        ++n;
    return n;
}

}  // namespace

// ---- Vst3AttributeList ---------------------------------------------------------------------------

Vst3AttributeList::~Vst3AttributeList() = default;

tresult PLUGIN_API Vst3AttributeList::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    // Both interface ids yield the same pointer. The count is raised first because the caller owns
    // the reference it receives.
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IAttributeList::iid)) {
        addRef();
        *object = static_cast<IAttributeList*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3AttributeList::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3AttributeList::release()
{
    return releaseCounted(mReferences, this);
}

bool Vst3AttributeList::keyOf(AttrID id, std::string& key)
{
    // A null id reads as the empty one.
    if (id == nullptr) {
        key.clear();
        return true;
    }
    // Keys up to and including 1024 bytes are kept. An id whose terminator lies further out is
    // refused before anything is copied.
    const size_t length = boundedLength(id, kMaxKeyBytes);
    if (length > kMaxKeyBytes)
        return false;
    key.assign(id, length);
    return true;
}

tresult Vst3AttributeList::store(AttrID id, Value&& value)
{
    std::string key;
    if (!keyOf(id, key))
        return kResultFalse;
    auto found = mEntries.find(key);
    if (found != mEntries.end()) {
        found->second = std::move(value);
        return kResultOk;
    }
    // The entry limit applies only to new keys, so a full list still accepts new values for keys
    // it already holds.
    if (mEntries.size() >= kMaxEntries)
        return kResultFalse;
    mEntries.emplace(std::move(key), std::move(value));
    return kResultOk;
}

const Vst3AttributeList::Value* Vst3AttributeList::find(AttrID id) const
{
    std::string key;
    if (!keyOf(id, key))
        return nullptr;
    const auto found = mEntries.find(key);
    return found != mEntries.end() ? &found->second : nullptr;
}

tresult PLUGIN_API Vst3AttributeList::setInt(AttrID id, int64 value)
{
    return store(id, Value(std::in_place_type<int64_t>, value));
}

tresult PLUGIN_API Vst3AttributeList::getInt(AttrID id, int64& value)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    const int64_t* held = std::get_if<int64_t>(stored);
    if (held == nullptr)
        return kInvalidArgument;
    value = *held;
    return kResultOk;
}

tresult PLUGIN_API Vst3AttributeList::setFloat(AttrID id, double value)
{
    return store(id, Value(std::in_place_type<double>, value));
}

tresult PLUGIN_API Vst3AttributeList::getFloat(AttrID id, double& value)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    const double* held = std::get_if<double>(stored);
    if (held == nullptr)
        return kInvalidArgument;
    value = *held;
    return kResultOk;
}

tresult PLUGIN_API Vst3AttributeList::setString(AttrID id, const TChar* string)
{
    std::u16string text;
    if (string != nullptr) {
        const size_t length = boundedLength16(string, kMaxStringUnits);
        if (length > kMaxStringUnits)
            return kResultFalse;
        text.assign(reinterpret_cast<const char16_t*>(string), length);
    }
    return store(id, Value(std::move(text)));
}

tresult PLUGIN_API Vst3AttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    // When there is no buffer, or it is too small even for the terminator, nothing is written, and
    // the call still succeeds once the key exists.
    if (sizeInBytes < 2 || string == nullptr)
        return kResultOk;
    const std::u16string* held = std::get_if<std::u16string>(stored);
    if (held == nullptr)
        return kInvalidArgument;
    // The copy leaves room for the terminator and cuts the text to fit: sizeInBytes 7 allows 7 / 2
    // - 1 = 2 units, with the terminator written at index 2.
    const size_t units = std::min<size_t>(held->size(), sizeInBytes / 2 - 1);
    std::memcpy(string, held->data(), units * sizeof(char16_t));
    string[units] = 0;
    return kResultOk;
}

tresult PLUGIN_API Vst3AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    // A null pointer is accepted only with size 0, which stores an empty block.
    if (sizeInBytes > kMaxBinaryBytes || (data == nullptr && sizeInBytes != 0))
        return kResultFalse;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> block;
    if (sizeInBytes != 0)
        block.assign(bytes, bytes + sizeInBytes);
    return store(id, Value(std::move(block)));
}

tresult PLUGIN_API Vst3AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const Value* stored = find(id);
    if (stored == nullptr)
        return kResultFalse;
    const std::vector<uint8_t>* held = std::get_if<std::vector<uint8_t>>(stored);
    if (held == nullptr)
        return kInvalidArgument;
    // The pointer refers to the list's own storage. It stays valid only until the entry is
    // replaced or the list is destroyed.
    data = held->data();
    sizeInBytes = static_cast<uint32>(held->size());
    return kResultOk;
}

void Vst3AttributeList::setStringWithLength(AttrID textKey, AttrID lengthKey, const base::core::String& text)
{
    std::u16string units = text.toUtf16();
    // Cutting the text before it is stored keeps the stored length equal to the stored text.
    if (units.size() > kMaxStringUnits)
        units.resize(kMaxStringUnits);
    const int64_t length = static_cast<int64_t>(units.size());
    store(textKey, Value(std::move(units)));
    store(lengthKey, Value(std::in_place_type<int64_t>, length));
}

// ---- Vst3Message -------------------------------------------------------------------------------

Vst3Message::~Vst3Message()
{
    mId.clear();
    // The pointer is cleared before release. getAttributes hands the list out without raising its
    // count, so this releases the message's single reference.
    if (Vst3AttributeList* list = mAttributes) {
        mAttributes = nullptr;
        list->release();
    }
}

tresult PLUGIN_API Vst3Message::queryInterface(const TUID iid, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    if (vst3IsIid(iid, FUnknown::iid) || vst3IsIid(iid, IMessage::iid)) {
        addRef();
        *object = static_cast<IMessage*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API Vst3Message::addRef()
{
    return mReferences.fetch_add(1) + 1;
}

uint32 PLUGIN_API Vst3Message::release()
{
    return releaseCounted(mReferences, this);
}

FIDString PLUGIN_API Vst3Message::getMessageID()
{
    return mId.c_str();
}

void PLUGIN_API Vst3Message::setMessageID(FIDString id)
{
    if (id == nullptr) {
        mId.clear();
        return;
    }
    // boundedLength returns at most kMaxKeyBytes + 1, and min caps that at kMaxKeyBytes, so a
    // longer or unterminated id keeps its first 1024 bytes.
    mId.assign(id, std::min(boundedLength(id, Vst3AttributeList::kMaxKeyBytes), Vst3AttributeList::kMaxKeyBytes));
}

IAttributeList* PLUGIN_API Vst3Message::getAttributes()
{
    // The list is created on first request, and the message holds its initial count of 1.
    if (mAttributes == nullptr)
        mAttributes = new Vst3AttributeList();
    return mAttributes;
}
