#pragma once

// ClapProcessFixture: a real CLAP instance (a module loaded with dlopen) on a real PluginHost,
// created as the host creates instances, with the shared audio memory of one slot that this
// fixture fills as the engine would: list A, list C, the transport block and the input channels,
// then the process command through the instance's audio context. Used by the processing tests
// and their child processes; not a GoogleTest fixture, so a child mode can use it too.
//
// Threads: construct, destroy and read notifications on the thread that made it (the host's
// main thread); process on any one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "base/core/SmartPtr.h"
#include "host/PluginAudioSlotLayout.h"

class ClapPlugin;
class ClapPluginInstance;
class PluginAudioContext;
class PluginHost;
class PluginHostProxyHandler;
class PluginInstance;
class Plugin;
class PluginApi;

namespace zelvor_test {

class ClapProcessFixture
{
public:
    ClapProcessFixture(const std::string& modulePath, const std::string& pluginId,
                       int32_t blockSize = 256);
    // The same set-up for a module of another format, loaded by its PluginApi (the VST 2 tests).
    ClapProcessFixture(PluginApi& format, const std::string& modulePath, const std::string& pluginId,
                       int32_t blockSize = 256);
    ~ClapProcessFixture();
    ClapProcessFixture(const ClapProcessFixture&) = delete;
    ClapProcessFixture& operator=(const ClapProcessFixture&) = delete;

    ClapPluginInstance& instance() const;
    PluginInstance& pluginInstance() const { return *mInstance; }
    PluginAudioContext& context() const;

    void setInputEvents(const std::vector<PluginAudioEvent>& events);
    void setParameterChanges(const std::vector<PluginParameterChange>& changes);
    PluginTransportInfo& transport();
    float* input(int32_t channel);
    float* output(int32_t channel);

    // Empties list B, runs the process command and answers its result.
    int32_t process(int32_t frames, bool firstFlag = false);
    std::vector<PluginAudioEvent> outputEvents();
    // The misbehaviour notifications since the last call (queued ones sent first).
    std::vector<std::string> takeMisbehaviours();

private:
    uint8_t* slot() const;

    base::core::SmartPtr<PluginHost> mHost;
    base::core::SmartPtr<PluginHostProxyHandler> mHandler;
    void setUp(const std::string& pluginId, int32_t blockSize);

    base::core::SmartPtr<Plugin> mModule;
    base::core::SmartPtr<PluginInstance> mInstance;
    PluginAudioContext* mContext = nullptr;
};

// Record builders for list A and list C.
PluginAudioEvent midiRecord(int16_t offset, uint8_t status, uint8_t first, uint8_t second);
PluginAudioEvent noteRecord(PluginAudioEventType type, int16_t offset, int32_t noteId,
                            int16_t channel, int16_t key, float velocity);
PluginAudioEvent expressionRecord(int16_t offset, int16_t channel, int16_t key, float value,
                                  uint8_t kind);
PluginAudioEvent sysexRecord(int16_t offset, const std::vector<uint8_t>& bytes, uint8_t count);
PluginAudioEvent typedRecord(int16_t type, int16_t offset);
PluginParameterChange parameterChange(uint16_t index, uint16_t offset, double value,
                                      bool modulation = false, int32_t noteId = -1,
                                      int8_t key = -1, int8_t channel = -1);
// A readable form of a list A or B record, for comparisons ("NoteOn@5 id=-1 ch=3 key=64 v=0").
std::string describe(const PluginAudioEvent& record);

}  // namespace zelvor_test
