#pragma once

// PluginInstanceState: the snapshot of one plug-in instance's whole parameter picture that the
// client takes over at once: per parameter (in list order) its current normalized value, display
// text and description; the parameters an undo or redo changed without a notification; values of
// parameters the client may not automate; program names; and four flags.
//
// It travels inside CreatePluginInstanceReply, ReadyToRestartProcessingReply and
// UpdateAllParametersNotification. The host captures it from a live instance (that capture
// belongs with the plug-in instance model); the client reads it back with the stream constructor.
//
// Ownership: counted (SmartPtr). A snapshot shares the instance's PluginParameterInfo objects
// instead of copying them. Immutable once built or read, so senders and receivers share it.
// Threads: captured on the host's main thread; may be written on any thread afterwards.

#include <cstdint>
#include <vector>

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "plugin/PluginParameterInfo.h"

namespace base::core {
class InputStream;
class OutputStream;
}  // namespace base::core

class PluginParameterState : public base::core::Object
{
public:
    PluginParameterState() = default;
    PluginParameterState(double value, const base::core::String& valueText,
                         const base::core::SmartPtr<PluginParameterInfo>& info)
        : value(value), valueText(valueText), info(info)
    {
    }

    double value = 0;
    base::core::String valueText;
    base::core::SmartPtr<PluginParameterInfo> info;
};

// Values of parameters that the plug-in has but the host's automatable list does not: the
// plug-in's own parameter index and a 32-bit normalized value.
class NotAutomatableParameterValues : public base::core::Object
{
public:
    struct Value {
        int32_t pluginParameterIndex = 0;
        float normalizedValue = 0;
    };

    std::vector<Value> values;
};

class Program : public base::core::Object
{
public:
    Program() = default;
    explicit Program(const base::core::String& name) : name(name) {}

    base::core::String name;
};

class PluginInstanceState : public base::core::Object
{
public:
    PluginInstanceState() = default;
    // Reads the wire form (see write). Counts of 0 or less read no elements; a bool byte above 1
    // throws IOException "Unexpected value for bool"; a short stream EOSException. Elements are
    // appended as they are read, so a huge count never reserves memory up front.
    explicit PluginInstanceState(base::core::InputStream& in);

    // int32 n, n x {double value, String valueText, PluginParameterInfo}, int32 m, m int32 list
    // indexes, bool hasNotAutomatableParameterValues, [int32 k, k x {int32 index, float value}],
    // int32 p, p String program names, bools supportsMpe, supportsNoteExpressions, isMpeEnabled,
    // isFromUndoHistory.
    virtual void write(base::core::OutputStream& out) const;

    std::vector<base::core::SmartPtr<PluginParameterState>> parameterStates;
    std::vector<int32_t> undoRedoParameterIndexes;
    base::core::SmartPtr<NotAutomatableParameterValues> notAutomatableParameterValues;
    std::vector<base::core::SmartPtr<Program>> programs;
    bool supportsMpe = false;
    bool supportsNoteExpressions = false;
    bool isMpeEnabled = false;
    bool isFromUndoHistory = false;
};
