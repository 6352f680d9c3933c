#pragma once
// UndoTestInstance: the tests' plug-in with a real undo history. It takes the instance base's
// undo hooks back from TestPluginInstance (which only records what reaches them), and gives the
// "plug-in" a state: its parameter values (int32 count, then {int32 id, f64 value} each) plus
// optional extra bytes, so that complete states can be saved and loaded. Deltas are scripted too:
// a delta is "id value" applied to the scripted values.
//
// Threads: the host's main thread (the test's own thread).
#include <string>
#include <vector>

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "support/TestPluginInstance.h"
#include "undo/PluginUndoHistory.h"

class UndoTestInstance : public TestPluginInstance
{
public:
    using TestPluginInstance::TestPluginInstance;

    // Extra state bytes written after the values (to make large states).
    std::vector<uint8_t> extraState;
    bool throwOnSaveState = false;
    bool throwOnLoadState = false;
    int32_t loadStateCalls = 0;
    // Delta support as a CLAP plug-in would declare it.
    bool deltaVersionSupported = true;
    std::vector<std::string> appliedDeltas;

    void enableDeltas(bool persistent, int32_t version = 1)
    {
        undoIntegration = true;
        undoDeltas = true;
        undoDeltasPersistent = persistent;
        undoDeltaFormatVersion = version;
    }
    void setQuietUntil(int64_t millis) { undoQuietUntil = millis; }

    // The "plug-in" changes a parameter by itself, as its editor would.
    void edit(uint32_t id, double value)
    {
        setParameterValue(id, value);
        pluginChangedNormalizedValue(scripted(id)->pluginIndex, id, value);
    }
    void beginGesture(uint32_t id) { pluginBeginEditParameter(scripted(id)->pluginIndex, id); }
    void endGesture(uint32_t id) { pluginEndEditParameter(scripted(id)->pluginIndex, id); }
    double value(uint32_t id) { return scripted(id)->value; }

    void saveState(base::core::OutputStream& out) override
    {
        if (throwOnSaveState)
            throw base::core::IOException("The plug-in could not save");
        out.writeInt32(static_cast<int32_t>(scriptedParameters.size()));
        for (const Parameter& parameter : scriptedParameters) {
            out.writeInt32(static_cast<int32_t>(parameter.id));
            out.writeDouble(parameter.value);
        }
        if (!extraState.empty())
            out.write(extraState.data(), extraState.size());
    }
    void loadState(base::core::InputStream& in) override
    {
        ++loadStateCalls;
        if (throwOnLoadState)
            throw base::core::IOException("The plug-in rejected its state");
        const int32_t count = in.readInt32();
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t id = static_cast<uint32_t>(in.readInt32());
            const double v = in.readDouble();
            // A plug-in's state carries its values; what the host knew of them is the host's
            // matter (a real plug-in does not tell the host either).
            setParameterValue(id, v);
        }
    }
    std::unordered_map<uint32_t, double>& lastKnownValuesForTests() { return lastKnownValues; }

    bool supportUndoDeltas(int32_t) override { return deltaVersionSupported; }
    void askPluginToApplyUndoDelta(const void* delta, int32_t size, int32_t) override
    {
        appliedDeltas.push_back("undo " + std::string(static_cast<const char*>(delta), size));
    }
    void askPluginToApplyRedoDelta(const void* delta, int32_t size, int32_t) override
    {
        appliedDeltas.push_back("redo " + std::string(static_cast<const char*>(delta), size));
    }

    bool hasUndoHistory() const override { return PluginInstance::hasUndoHistory(); }
    void undoHistoryNoteStateChange() override { PluginInstance::undoHistoryNoteStateChange(); }
    void undoHistoryRecordParameterChange(uint32_t id, double newValue, double oldValue) override
    {
        PluginInstance::undoHistoryRecordParameterChange(id, newValue, oldValue);
    }
    void undoHistoryBeginEditGesture() override { PluginInstance::undoHistoryBeginEditGesture(); }
    void undoHistoryEndEditGesture() override { PluginInstance::undoHistoryEndEditGesture(); }
    void undoHistorySetRestoring(bool on) override { PluginInstance::undoHistorySetRestoring(on); }
    bool undoHistoryIsRestoring() const override { return PluginInstance::undoHistoryIsRestoring(); }
    void undoHistoryForgetCurrentState() override
    {
        PluginInstance::undoHistoryForgetCurrentState();
    }
};
