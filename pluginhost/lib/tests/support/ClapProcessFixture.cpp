/*
 * Builds one CLAP instance the way the host does and drives it through the shared memory of audio
 * slot 0, which every accessor reaches through slot(). Both constructors register the request and
 * notification types, make a PluginHost and load the module. setUp then installs AudioHandler,
 * creates, activates and starts the instance, attaches its audio context to thread 0 and starts
 * processing. Tests write list A, list C, the transport and the input channels into the slot, call
 * process, and read the output channels and list B back. The free record builders write fields at
 * fixed byte offsets, and describe reads them back from the same offsets.
 */
#include "support/ClapProcessFixture.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "base/core/String.h"
#include "clap/ClapPlugin.h"
#include "clap/ClapPluginInstance.h"
#include "host/PluginAudioContext.h"
#include "plugin/PluginApi.h"
#include "host/PluginAudioThreadContextManager.h"
#include "host/PluginHost.h"
#include "host/PluginHostProxyHandler.h"
#include "host/RemotePluginAudioContext.h"
#include "plugin/PluginIOState.h"
#include "protocol/PluginHostNotification.h"
#include "protocol/PluginHostRequest.h"
#include "protocol/WindowAndInstanceNotifications.h"

using base::core::SmartPtr;
using base::core::String;
using namespace plugin_audio_slot;

namespace zelvor_test {
namespace {

// Makes the host's remote audio contexts; the responses stay queued until the test takes them.
class AudioHandler : public PluginHostProxyHandler
{
public:
    explicit AudioHandler(PluginHost& host) : PluginHostProxyHandler(host) {}
    SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance,
                                                    const PluginIOState& state) override
    {
        // Each context is built with the instance's own block size and the IO state it is given.
        return new RemotePluginAudioContext(instance, instance.getBlockSize(), state);
    }
    // Empty, so queued responses never leave the handler; takeMisbehaviours reads them from the
    // queue instead.
    void sendResponses(const ResponseQueue&) override {}
    void shutdown() override {}
};

// Writes the bytes of value at a byte offset into the record; memcpy means the offset need not be
// aligned for T.
template <typename T>
void put(PluginAudioEvent& record, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof(T));
}

// The reading twin of put, using the same offsets.
template <typename T>
T get(const PluginAudioEvent& record, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof(T));
    return value;
}

}  // namespace

ClapProcessFixture::ClapProcessFixture(const std::string& modulePath, const std::string& pluginId,
                                       int32_t blockSize)
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    SmartPtr<ClapPlugin> module(new ClapPlugin(mHost.get(), String(modulePath.c_str())));
    // The module must be loaded before setUp asks it for an instance.
    module->load();
    mModule = module;
    setUp(pluginId, blockSize);
}

ClapProcessFixture::ClapProcessFixture(PluginApi& format, const std::string& modulePath,
                                       const std::string& pluginId, int32_t blockSize)
{
    PluginHostRequest::registerAll();
    PluginHostNotification::registerAll();
    mHost = PluginHost::create(false);
    // From here on set-up is shared, but instance() still casts to ClapPluginInstance, so with
    // another format's module only pluginInstance() fits.
    mModule = format.loadPlugin(mHost.get(), String(modulePath.c_str()));
    setUp(pluginId, blockSize);
}

void ClapProcessFixture::setUp(const std::string& pluginId, int32_t blockSize)
{
    // The handler is given to the host before the instance is made, and finishCreation below
    // receives the same object.
    mHandler = new AudioHandler(*mHost);
    mHost->setHandler(mHandler.get());
    // One audio-thread slot, index 0; slot() and attachToThread(0) both use it.
    PluginAudioThreadContextManager::initServer(1);
    mModule->createInstance(mInstance, 1, String(pluginId.c_str()), 48000, blockSize, true, 0,
                            String(""), String(""));
    // The host's order of creation steps; the audio context is read from the IO state only after
    // all of them.
    mInstance->initNamesAndQuirks();
    mInstance->activate();
    mInstance->onActivated();
    mInstance->finishCreation(mHandler.get());
    mInstance->startNotifications();
    mContext = mInstance->getIOState()->audioContext.get();
    // A missing context or a failed attach throws, rather than leaving a fixture that cannot
    // process.
    if (mContext == nullptr || !mContext->attachToThread(0))
        throw std::runtime_error("no audio context for the instance");
    // The engine's transport as a stopped 4/4 song at 120 beats per minute.
    PluginTransportInfo& info = transport();
    // Value-initialising first zeroes every transport field not set below; the block lives in the
    // slot, so changes made later through transport() are what the next process sees.
    info = PluginTransportInfo{};
    info.sampleRate = 48000;
    info.tempo = 120;
    info.timeSignatureNumerator = 4;
    info.timeSignatureDenominator = 4;
    mContext->startProcessing();
    // Hands on the responses queued during creation, as takeMisbehaviours does after reading, so
    // set-up's own responses are not read later.
    mHandler->sendQueuedResponses();
}

ClapProcessFixture::~ClapProcessFixture()
{
    // Processing stops before the instance shuts down. References then drop instance first and
    // module next, the handler is detached from the host before it is released, and the thread
    // context manager is released last, after everything that uses slot 0.
    if (mContext != nullptr)
        mContext->stopProcessing();
    mInstance->shutDown();
    mInstance = nullptr;
    mModule = nullptr;
    mHost->setHandler(nullptr);
    mHandler = nullptr;
    mHost = nullptr;
    PluginAudioThreadContextManager::release();
}

ClapPluginInstance& ClapProcessFixture::instance() const
{
    // Unchecked cast: valid only when the module is a CLAP module.
    return static_cast<ClapPluginInstance&>(*mInstance);
}

PluginAudioContext& ClapProcessFixture::context() const
{
    return *mContext;
}

uint8_t* ClapProcessFixture::slot() const
{
    // Slot 0, the one initServer(1) made; every list, transport and channel accessor is an offset
    // into it.
    return PluginAudioThreadContextManager::get()->getSlot(0);
}

void ClapProcessFixture::setInputEvents(const std::vector<PluginAudioEvent>& events)
{
    // Records go into list A, then the count; an empty vector writes only a zero count, so old
    // records stay in memory but are not counted.
    if (!events.empty())
        std::memcpy(slot() + kInputEventsOffset, events.data(), events.size() * sizeof(PluginAudioEvent));
    const int32_t count = static_cast<int32_t>(events.size());
    std::memcpy(slot() + kInputEventCountOffset, &count, sizeof(count));
}

void ClapProcessFixture::setParameterChanges(const std::vector<PluginParameterChange>& changes)
{
    // List C is filled the same way: records first, then the count.
    if (!changes.empty())
        std::memcpy(slot() + kParameterChangesOffset, changes.data(),
                    changes.size() * sizeof(PluginParameterChange));
    const int32_t count = static_cast<int32_t>(changes.size());
    std::memcpy(slot() + kParameterChangeCountOffset, &count, sizeof(count));
}

PluginTransportInfo& ClapProcessFixture::transport()
{
    // A reference into slot memory, not a copy: writes through it are read by the next process.
    return *reinterpret_cast<PluginTransportInfo*>(slot() + kTransportOffset);
}

float* ClapProcessFixture::input(int32_t channel)
{
    // Channels are kChannelStride bytes apart; channel 2 starts at kInputChannelsOffset + 2 *
    // kChannelStride.
    return reinterpret_cast<float*>(slot() + kInputChannelsOffset + channel * kChannelStride);
}

float* ClapProcessFixture::output(int32_t channel)
{
    return reinterpret_cast<float*>(slot() + kOutputChannelsOffset + channel * kChannelStride);
}

int32_t ClapProcessFixture::process(int32_t frames, bool firstFlag)
{
    // Zeroing list B's count first means that outputEvents after this call shows only this block's
    // events.
    std::memset(slot() + kOutputEventCountOffset, 0, sizeof(int32_t));
    return mContext->process(frames, firstFlag, false);
}

std::vector<PluginAudioEvent> ClapProcessFixture::outputEvents()
{
    int32_t count;
    // Reads list B's count as the process left it and copies that many records out of the slot.
    std::memcpy(&count, slot() + kOutputEventCountOffset, sizeof(count));
    const auto* records = reinterpret_cast<const PluginAudioEvent*>(slot() + kOutputEventsOffset);
    return std::vector<PluginAudioEvent>(records, records + count);
}

std::vector<std::string> ClapProcessFixture::takeMisbehaviours()
{
    // Queued misbehaviours are sent first so they are in the handler's queue when it is read.
    mInstance->sendQueuedMisbehaviours();
    std::vector<std::string> reasons;
    // Only PluginMisbehavingNotification responses are kept; the rest are skipped here and handed
    // on with them by sendQueuedResponses.
    for (const auto& response : mHandler->getQueuedResponses())
        if (auto* n = dynamic_cast<PluginMisbehavingNotification*>(response.get()))
            reasons.push_back(n->_reason.toUtf8());
    mHandler->sendQueuedResponses();
    return reasons;
}

PluginAudioEvent typedRecord(int16_t type, int16_t offset)
{
    // Value-initialised, so payload bytes a builder does not set are zero, which keeps describe
    // output and byte comparisons stable.
    PluginAudioEvent record{};
    record.type = type;
    record.sampleOffset = offset;
    return record;
}

PluginAudioEvent midiRecord(int16_t offset, uint8_t status, uint8_t first, uint8_t second)
{
    PluginAudioEvent record = typedRecord(int16_t(PluginAudioEventType::Midi), offset);
    // Bytes 8, 9 and 10 of the record; describe reads Midi records at the same offsets.
    put<uint8_t>(record, 8, status);
    put<uint8_t>(record, 9, first);
    put<uint8_t>(record, 10, second);
    return record;
}

PluginAudioEvent noteRecord(PluginAudioEventType type, int16_t offset, int32_t noteId,
                            int16_t channel, int16_t key, float velocity)
{
    PluginAudioEvent record = typedRecord(int16_t(type), offset);
    // The layout describe reads: note id at byte 8, channel at 12, key at 14, float velocity at
    // 16.
    put<int32_t>(record, 8, noteId);
    put<int16_t>(record, 12, channel);
    put<int16_t>(record, 14, key);
    put<float>(record, 16, velocity);
    return record;
}

PluginAudioEvent expressionRecord(int16_t offset, int16_t channel, int16_t key, float value,
                                  uint8_t kind)
{
    PluginAudioEvent record =
        noteRecord(PluginAudioEventType::NoteExpression, offset, -1, channel, key, value);
    put<uint8_t>(record, 20, kind);
    return record;
}

PluginAudioEvent sysexRecord(int16_t offset, const std::vector<uint8_t>& bytes, uint8_t count)
{
    PluginAudioEvent record = typedRecord(int16_t(PluginAudioEventType::SysEx), offset);
    // At most 16 bytes are copied, while count is stored at byte 24 as given; describe prints at
    // most 16 of them. Example: 20 bytes with count 20 keep the first 16, and describe shows n=20
    // followed by 16 bytes.
    std::memcpy(record.payload, bytes.data(), std::min<size_t>(bytes.size(), 16));
    put<uint8_t>(record, 24, count);
    return record;
}

PluginParameterChange parameterChange(uint16_t index, uint16_t offset, double value,
                                      bool modulation, int32_t noteId, int8_t key, int8_t channel)
{
    PluginParameterChange change{};
    change.value = value;
    change.noteId = noteId;
    change.parameterIndex = index;
    // Only the offset is stored, so no flag bits are set.
    change.sampleOffsetAndFlags = offset;
    change.isModulation = modulation ? 1 : 0;
    change.key = key;
    change.channel = channel;
    return change;
}

std::string describe(const PluginAudioEvent& record)
{
    std::ostringstream text;
    const auto type = static_cast<PluginAudioEventType>(record.type);
    switch (type) {
    case PluginAudioEventType::Midi:
        // std::hex takes effect after the offset is written, so the offset prints in decimal and
        // the three bytes in hex: status 144 prints as 90.
        text << "Midi@" << record.sampleOffset << std::hex << " " << int(get<uint8_t>(record, 8))
             << " " << int(get<uint8_t>(record, 9)) << " " << int(get<uint8_t>(record, 10));
        break;
    case PluginAudioEventType::SysEx: {
        const int count = get<uint8_t>(record, 24);
        // Here too the count prints in decimal and only the payload bytes in hex.
        text << "SysEx@" << record.sampleOffset << " n=" << count << std::hex;
        for (int i = 0; i < count && i < 16; ++i)
            text << " " << int(record.payload[i]);
        break;
    }
    case PluginAudioEventType::NoteOn:
    case PluginAudioEventType::NoteOff:
    case PluginAudioEventType::NoteChoke:
    case PluginAudioEventType::NoteEnd:
    case PluginAudioEventType::NoteExpression: {
        // Indexed by the raw type value, so each name must sit at its enum value; the first two
        // entries are unused.
        static const char* const names[] = {"", "", "NoteOn", "NoteOff", "NoteChoke", "NoteEnd",
                                            "NoteExpression"};
        text << names[record.type] << "@" << record.sampleOffset << " id=" << get<int32_t>(record, 8)
             << " ch=" << get<int16_t>(record, 12) << " key=" << get<int16_t>(record, 14);
        // Only NoteOn and NoteOff print a velocity; NoteChoke and NoteEnd print none.
        if (type == PluginAudioEventType::NoteOn || type == PluginAudioEventType::NoteOff)
            text << " v=" << get<float>(record, 16);
        if (type == PluginAudioEventType::NoteExpression)
            text << " kind=" << int(get<uint8_t>(record, 20)) << " v=" << get<float>(record, 16);
        break;
    }
    default:
        // Any other type prints its raw number, so unknown records still compare.
        text << "type" << record.type << "@" << record.sampleOffset;
        break;
    }
    return text.str();
}

}  // namespace zelvor_test
