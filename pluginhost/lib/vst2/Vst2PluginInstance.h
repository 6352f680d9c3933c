#pragma once

// Vst2PluginInstance: the PluginInstance of a VST 2 effect. It owns the effect (AEffect) from
// set-up to destroy and turns the format-independent life cycle into dispatcher calls; the host
// callback (audioMaster) turns the effect's questions and notifications into calls on the
// instance.
//
// The class is split by concern into files named after it:
//   Vst2PluginInstance.cpp             set-up, the host callback, MIDI output, size requests,
//                                      destruction
//   Vst2PluginInstanceOperations.cpp   buses, identity, activation, programs, parameters, key
//                                      names, editor
//   Vst2PluginInstanceProcess.cpp      one processed block (time info, parameter changes,
//                                      events, audio, tail)
//   Vst2PluginInstancePresets.cpp      fxp / fxb / h2p presets and the instance state
//
// Ownership: counted; created only by Vst2Plugin::createInstance, which runs setUp() and releases
// the half-made object when it throws.
//
// Threads: the PluginHost main thread unless a member says otherwise; process on the audio thread
// serving the instance's audio context. The host callback may come on any thread. Every call into
// the plug-in goes through the noexcept boundary of Vst2CallBoundary.h: nothing unwinds through
// plug-in frames. Everything a plug-in hands back (counts, sizes, texts, events) is bounded
// before it is used.

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/MisbehaviourOnceFlag.h"
#include "plugin/PluginInstance.h"
#include "vst2/abi/Vst2Abi.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class Vst2Plugin;

class Vst2PluginInstance : public PluginInstance
{
public:
    Vst2PluginInstance(PluginHost* host, Vst2Plugin* module, int32_t instanceId,
                       const base::core::SmartPtr<Plugin>& plugin, int32_t shellId, int32_t sampleRate,
                       int32_t blockSize, bool realtime, int32_t channelPurpose,
                       const base::core::String& creationTextA, const base::core::String& creationTextB);
    ~Vst2PluginInstance() override;

    // ==== Set-up and the host callback (Vst2PluginInstance.cpp) ================================

    // Creates (or takes the kept effect) and opens the effect. Throws PluginException
    // "createAEffectInstance returned NULL". Main thread, once.
    void setUp(vst2::AEffect* keptEffect);

    // The audioMasterCallback handed to every entry function. Any thread.
    static intptr_t audioMaster(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                void* ptr, float opt) noexcept;
    // The shell id the next entry call is for (audioMasterCurrentId). Main thread.
    static void setCurrentShellId(int32_t id);
    static int32_t getCurrentShellId();

    // MIDI output of the plug-in (audioMasterProcessEvents); only the audio thread inside process.
    void processEventsFromPlugin(const vst2::VstEvents* events);
    // audioMasterSizeWindow; any thread (posted to the main thread from others).
    void requestWindowResize(int32_t width, int32_t height);

    bool isPluginCreated() const override { return effect.load() != nullptr; }
    void onActivated() override;
    bool supportsViewDpiScaling() override;
    base::core::String getProductName() override;

    vst2::AEffect* getEffect() const { return effect.load(); }
    // The time information handed out by audioMasterGetTime (written by process).
    const vst2::VstTimeInfo& getTimeInfo() const { return timeInfo; }
    int32_t getShellId() const { return shellId; }

    // ==== Operations (Vst2PluginInstanceOperations.cpp) ========================================

    void getPluginKinds(std::vector<int32_t>& kinds) override;
    bool hasNoteInput() override;
    bool hasNoteOutput() override { return sendsMidi.load(); }
    bool acceptsSysEx() override { return receivesSysex.load(); }
    bool supportsMpe() override;
    bool isMpeEnabled() override { return supportsMpe(); }
    void setAudioInputBusActive(int32_t, bool) override {}
    void setAudioOutputBusActive(int32_t, bool) override {}
    base::core::String getVendorName() override;
    base::core::String getPluginId() override;
    base::core::String getCategory() override;
    base::core::String getVersion() override;
    int32_t getLatency() override;
    void createNativeAudioContext(PluginIOState&) override {}
    void activate() override;
    void deactivate() override;
    void destroy() override;
    void startProcessing() override;
    void stopProcessing() override;
    void reset() override {}
    int32_t getProgramCount() override;
    base::core::String getProgramName(int32_t index) override;
    int32_t getCurrentProgram() override;
    void queueProgramChange(int32_t index, int32_t sampleOffset) override;
    void setCurrentProgram(int32_t index) override;
    base::core::String getCurrentParameterValueText(PluginParameterInfo& parameter) override;
    base::core::String getParameterValueText(PluginParameterInfo& parameter, double normalized) override;
    double getParameterNormalizedValue(uint32_t id) override;
    double getParameterNormalizedValueFromText(PluginParameterInfo& parameter,
                                               const base::core::String& text) override;
    base::core::String getKeyName(int32_t channel, int32_t key) override;
    bool hasGui() override;
    // Refuses a floating editor (the format has none) and any editor without an X11 display:
    // plug-ins whose toolkit opens its own X connection in effEditGetRect or effEditOpen would
    // crash the host there, so they see no editor call at all.
    bool canOpenEditor(bool floating) override { return canOpenEmbeddedX11Editor(floating, "VST 2"); }
    bool usesFloatingWindow() override { return false; }
    bool canResizeGui() override { return false; }
    bool adjustGuiSize(int32_t&, int32_t&) override { return false; }
    void destroyGui() override;
    bool onGuiKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
    bool onGuiKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;
    void onIdle() override;
    void onEditorIdle() override;
    bool wantsIdleTimer() const override { return true; }
    bool usesParameterIndexAsId() override { return true; }
    void getAudioInputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void getAudioOutputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& parameter) override;
    void onRestartProcessing() override;
    void setGuiScale(double scale) override;
    bool getPluginSize(int32_t& width, int32_t& height) override;
    bool attachGuiToWindow() override;
    bool createFloatingGui(int64_t) override { return false; }
    void suggestGuiTitle(const base::core::String&) override {}
    bool resizePlugin(int32_t, int32_t) override { return false; }
    bool getGuiResizeHints(bool&, int32_t&, int32_t&) override { return false; }

    // The plug-in's value of a parameter, brought into 0..1 (reported once when outside).
    float getNormalizedParameter(int32_t index);
    // The VST 2 key code of a Windows virtual key (0 for keys without one).
    static int32_t vst2KeyCode(int32_t virtualKey);
    // The VST 2 modifier mask of our modifiers (shift 1, control 2, left alt 8).
    static int32_t vst2Modifiers(int32_t modifiers);

    // ==== Processing (Vst2PluginInstanceProcess.cpp) ============================================
    //
    // Audio thread: no heap allocation once the slot's event buffer has grown to the blocks it
    // carries, no lock, no system call; the first report of a kind of misbehaviour (once per
    // instance) is the one exception.

    int32_t process(uint32_t frameCount, bool keepAlive) override;

    // ==== Presets and state (Vst2PluginInstancePresets.cpp) =====================================

    void loadPreset(const base::core::String& path) override;
    void savePreset(const base::core::String& path) override;
    void saveState(base::core::OutputStream& out) override;
    void loadState(base::core::InputStream& in) override;
    // One program or bank record; throws IOException (EOSException for a short stream).
    void readFxData(base::core::InputStream& in);
    // One bank record; closes the stream. Throws IOException.
    void writeFxBank(base::core::OutputStream& out);
    // One program record (".fxp" form, version 1).
    void writeFxProgram(base::core::OutputStream& out);

    // ---- Misbehaviour texts ----
    static constexpr const char* kEventsOffAudioThreadText =
        "Plug-in tried to send events on a thread other than the audio processing thread";
    static constexpr const char* kEventsWithoutOutputText =
        "Plug-in tried to send events but reported that it does not have an event output";

private:
    friend class Vst2PluginInstanceTestAccess;

    // effect->dispatcher through the boundary; 0 without an effect.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    // A text the plug-in writes into a host buffer: the buffer is zeroed and larger than the
    // designed field, the text is read up to the field size and decoded as plug-in text.
    base::core::String readText(int32_t opcode, int32_t index, int32_t fieldSize) const;
    bool canDo(const char* what) const;
    intptr_t canDoAnswer(const char* what) const;
    // The instance whose callback this is: resvd1, else the set-up running on this thread.
    static Vst2PluginInstance* instanceFor(vst2::AEffect* effect);
    intptr_t answerCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                            void* ptr, float opt);
    int32_t processLevel() const;
    bool isAudioThreadOfCaller() const;
    void getBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses, bool isInput);
    // A normalized value from the plug-in, brought into 0..1 (NaN becomes 0); the first value
    // outside (NaN too) is reported once per flag with "<call>(<index>) returned|sent <value>
    // which is not normalized (must be between 0 and 1)", the value as "nan", "inf", "-inf" or
    // a number.
    float checkedParameterValue(int32_t index, float value);
    float checkedAutomationValue(int32_t index, float value);
    float clampedParameterValue(MisbehaviourOnceFlag& onceFlag, const char* call, const char* verb,
                                int32_t index, float value);
    // Bounded views of the effect's counts.
    int32_t numInputs() const;
    int32_t numOutputs() const;
    int32_t numParams() const;
    int32_t numPrograms() const;
    int32_t effectFlags() const;

    // process helpers
    void fillTimeInfo(const PluginTransportInfo& transport);
    void applyParameterChanges(const PluginAudioContext& context, uint32_t frames);
    void sendEvents(PluginAudioContext& context, uint32_t frames);
    int32_t tailResult(uint32_t frames, bool keepAlive);

    // preset helpers
    void readProgram(base::core::InputStream& in, bool littleEndian);
    void readBank(base::core::InputStream& in, bool littleEndian, int32_t fileVersion);
    void loadH2p(const base::core::String& path);
    bool vendorPresetRequest(int32_t index, void* value, base::core::String& error);

    Vst2Plugin* const module;
    std::atomic<vst2::AEffect*> effect{nullptr};
    vst2::VstTimeInfo timeInfo{};
    std::atomic<bool> receivesMidi{false};
    std::atomic<bool> sendsMidi{false};
    std::atomic<bool> receivesSysex{false};
    std::atomic<bool> isGenerator{false};
    uint32_t silenceCounter = 0;
    const bool realtimeProcessLevel = true;
    std::atomic<int32_t> inputLatency{0};
    std::atomic<int32_t> outputLatency{0};
    int32_t lastBlockSize = 0;
    MisbehaviourOnceFlag eventsOffAudioThreadReported;
    MisbehaviourOnceFlag eventsWithoutOutputReported;
    MisbehaviourOnceFlag parameterOutOfRangeReported;
    MisbehaviourOnceFlag automationOutOfRangeReported;
    MisbehaviourOnceFlag processThrewReported;
    std::atomic<bool> needsIdle{false};
    std::atomic<bool> processing{false};
    const int32_t shellId;
    bool isMdaPlugin = false;
    bool viewScalingAtSetUp = false;
    bool editorOpen = false;
    // The channel pointers handed to the effect: room for the most channels a plug-in may
    // declare, filled up to its (bounded) counts; allocated once, never on the audio thread.
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};
