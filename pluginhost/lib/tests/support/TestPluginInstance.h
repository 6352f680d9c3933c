#pragma once

// TestPluginInstance: the instance class of the tests' own plug-in format. It stands where the
// CLAP, VST 3 and VST 2 instance classes stand and lets a test script the plug-in: its
// parameters and values, buses and latency, vendor name, failures (activation refused, a preset
// that throws), and it counts the format calls the instance base makes. The undo seam of the
// base records what reaches it, so tests see what an undo history would be told.
//
// Threads: the tests drive it on the host's main thread; the "plug-in" reports of a test may be
// made from other threads through the base class's report operations.

#include <atomic>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "plugin/PluginInstance.h"

// A failure of the test format that is no IOException (as a plug-in's own failures are).
class TestFormatException : public base::core::Exception
{
    BASE_CORE_EXCEPTION_CLASS(TestFormatException)
public:
    explicit TestFormatException(const base::core::String& message) : Exception(message) {}
};

class TestPluginInstance : public PluginInstance
{
public:
    struct Parameter {
        int32_t pluginIndex = 0;
        uint32_t id = 0;
        base::core::String name;
        double value = 0;
        double defaultValue = 0;
    };
    struct UndoRecord {
        uint32_t id;
        double newValue;
        double oldValue;
    };

    TestPluginInstance(PluginHost* host, int32_t instanceId,
                       const base::core::SmartPtr<Plugin>& plugin, int32_t sampleRate = 48000,
                       int32_t blockSize = 512, bool realtime = true);

    // ---- Script ----
    base::core::String vendor = "Test Vendor";
    base::core::String product = "Test Product";
    std::vector<Parameter> scriptedParameters;
    std::atomic<int32_t> latency{0};
    // Channel counts of the input and output buses; names per bus (may be shorter).
    std::vector<int32_t> inputChannels{2};
    std::vector<int32_t> outputChannels{2};
    std::vector<base::core::String> inputBusNames;
    std::vector<base::core::String> outputBusNames;
    bool indexAsId = false;
    int32_t programCount = 0;
    bool refuseActivation = false;
    // onActivated throws: 1 an Exception of the base library, 2 a std::runtime_error.
    int32_t throwAfterActivation = 0;
    // saveState throws std::bad_alloc (the undo history saves the first state of a new file).
    bool throwBadAllocOnSaveState = false;
    bool throwOnLoadPreset = false;
    bool throwPlainExceptionOnSavePreset = false;
    bool throwPlainExceptionOnLoadPreset = false;
    bool throwOnTextParse = false;
    // getParameterValueText throws: 1 an Exception of the format, 2 a standard exception.
    int32_t throwOnValueText = 0;
    // Parameter value changes the "plug-in" makes while a preset loads (id -> value).
    std::map<uint32_t, double> presetValues;
    // Plug-in index of a parameter on which the "plug-in" opens and closes a gesture while a
    // preset loads; -1 for none.
    int32_t gestureDuringPreset = -1;
    bool withUndoHistory = false;

    // ---- Counts and records ----
    int32_t activateCalls = 0;
    int32_t deactivateCalls = 0;
    int32_t destroyCalls = 0;
    int32_t stopProcessingCalls = 0;
    int32_t destroyGuiCalls = 0;
    int32_t restartCalls = 0;
    int32_t updateParameterInfoCalls = 0;
    std::vector<std::string> calls;
    std::vector<UndoRecord> undoRecords;
    int32_t undoStateChanges = 0;
    bool undoRestoring = false;
    int32_t undoForgotten = 0;
    int32_t undoGestureDepth = 0;
    int32_t channelSetterCalls = 0;
    std::vector<int32_t> programs;

    // ---- Reaching into the base ----
    Parameter* scripted(uint32_t id);
    void setParameterValue(uint32_t id, double value);
    void setProcessing() { activationState = Processing; }
    bool hasHeldMisbehaviours() const { return !heldMisbehaviours.empty(); }
    int64_t blockDuration() const { return blockDurationNanos; }
    bool isAcquaQuirk() const { return acquaQuirk; }
    bool ignoresUnchangedLatency() const { return ignoreUnchangedLatencyReports; }
    bool isEditing(int32_t pluginIndex) { return findParameterByPluginIndex(pluginIndex)->isEditing(); }
    const std::map<uint32_t, double> lastKnown() const
    {
        return std::map<uint32_t, double>(lastKnownValues.begin(), lastKnownValues.end());
    }
    void markUndoUpdated(uint32_t id) { undoUpdatedParameterIds.insert(id); }

    // ---- Format operations ----
    bool isPluginCreated() const override { return true; }
    void getPluginKinds(std::vector<int32_t>& kinds) override { kinds.push_back(0); }
    bool hasNoteInput() override { return false; }
    bool hasNoteOutput() override { return false; }
    bool acceptsSysEx() override { return false; }
    bool supportsMpe() override { return false; }
    bool supportsViewDpiScaling() override { return false; }
    void setAudioInputBusActive(int32_t, bool) override {}
    void setAudioOutputBusActive(int32_t, bool) override {}
    base::core::String getProductName() override { return product; }
    base::core::String getVendorName() override { return vendor; }
    base::core::String getPluginId() override { return "test.plugin"; }
    base::core::String getCategory() override { return "Fx"; }
    base::core::String getVersion() override { return "1.0"; }
    int32_t getLatency() override { return latency; }
    void createNativeAudioContext(PluginIOState&) override {}
    void activate() override;
    void deactivate() override;
    void destroy() override;
    void startProcessing() override {}
    void stopProcessing() override;
    void reset() override {}
    int32_t getProgramCount() override { return programCount; }
    base::core::String getProgramName(int32_t index) override
    {
        return index == 0 ? base::core::String("Init") : base::core::String();
    }
    int32_t getCurrentProgram() override { return 0; }
    void queueProgramChange(int32_t, int32_t) override {}
    void setCurrentProgram(int32_t index) override { programs.push_back(index); }
    base::core::String getCurrentParameterValueText(PluginParameterInfo& parameter) override;
    base::core::String getParameterValueText(PluginParameterInfo&, double) override
    {
        if (throwOnValueText == 1)
            throw TestFormatException("No text for that value");
        if (throwOnValueText == 2)
            throw std::length_error("text too long");
        return "text";
    }
    double getParameterNormalizedValue(uint32_t id) override;
    double getParameterNormalizedValueFromText(PluginParameterInfo&,
                                               const base::core::String& text) override;
    int32_t process(uint32_t, bool) override { return 0; }
    base::core::String getKeyName(int32_t, int32_t) override { return base::core::String(); }
    bool hasGui() override { return false; }
    bool usesFloatingWindow() override { return false; }
    bool canResizeGui() override { return false; }
    bool adjustGuiSize(int32_t&, int32_t&) override { return false; }
    void destroyGui() override;
    bool onGuiKeyDown(int32_t, int32_t, int32_t) override { return false; }
    bool onGuiKeyUp(int32_t, int32_t, int32_t) override { return false; }
    void loadPreset(const base::core::String& preset) override;
    void savePreset(const base::core::String& preset) override;
    void saveState(base::core::OutputStream&) override
    {
        if (throwBadAllocOnSaveState)
            throw std::bad_alloc();
    }
    void loadState(base::core::InputStream&) override {}
    bool usesParameterIndexAsId() override { return indexAsId; }
    void getAudioInputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void getAudioOutputBuses(std::vector<base::core::SmartPtr<PluginAudioBus>>& buses) override;
    void buildParameterList() override;
    void updateParameterInfo(PluginParameterInfo& parameter) override;
    void onRestartProcessing() override { ++restartCalls; }
    void setChannelName(const base::core::String& name) override
    {
        ++channelSetterCalls;
        PluginInstance::setChannelName(name);
    }
    void setChannelColor(int32_t color) override
    {
        ++channelSetterCalls;
        PluginInstance::setChannelColor(color);
    }
    void setIsChannelSelected(bool selected) override
    {
        ++channelSetterCalls;
        PluginInstance::setIsChannelSelected(selected);
    }
    void setGuiScale(double) override {}
    bool getPluginSize(int32_t&, int32_t&) override { return false; }
    bool attachGuiToWindow() override { return false; }
    bool createFloatingGui(int64_t) override { return false; }
    void suggestGuiTitle(const base::core::String&) override {}
    bool resizePlugin(int32_t, int32_t) override { return false; }

    void onActivated() override
    {
        if (throwAfterActivation == 1)
            throw base::core::IOException(base::core::String("The plug-in failed after activation"));
        if (throwAfterActivation == 2)
            throw std::runtime_error("a library failed after activation");
    }
    bool hasUndoHistory() const override { return withUndoHistory; }
    void undoHistoryNoteStateChange() override { ++undoStateChanges; }
    void undoHistoryRecordParameterChange(uint32_t id, double newValue, double oldValue) override
    {
        undoRecords.push_back({id, newValue, oldValue});
    }
    void undoHistoryBeginEditGesture() override { ++undoGestureDepth; }
    void undoHistoryEndEditGesture() override { --undoGestureDepth; }
    void undoHistorySetRestoring(bool restoring) override { undoRestoring = restoring; }
    bool undoHistoryIsRestoring() const override { return undoRestoring; }
    void undoHistoryForgetCurrentState() override { ++undoForgotten; }
};
