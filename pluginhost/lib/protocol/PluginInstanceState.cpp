/*
 * Reads and writes a PluginInstanceState in one fixed field order. The stream constructor must
 * read exactly what write emits, in that same order, or every later field is misread. Each list is
 * an int32 count followed by its elements, the not-automatable values stand behind a presence
 * bool, and four flags close the form.
 */
#include "protocol/PluginInstanceState.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

using base::core::SmartPtr;

PluginInstanceState::PluginInstanceState(base::core::InputStream& in)
{
    // Negative counts mean "no elements" in this form; the next field follows directly.
    int32_t parameterCount = in.readInt32();
    // Each parameter reads value, text, then its PluginParameterInfo from the same stream, the
    // order write uses.
    for (int32_t i = 0; i < parameterCount; ++i) {
        SmartPtr<PluginParameterState> state(new PluginParameterState());
        state->value = in.readDouble();
        state->valueText = in.readString();
        // A read snapshot gets its own PluginParameterInfo per parameter; unlike a captured one it
        // shares none with a live instance.
        state->info = new PluginParameterInfo(in);
        parameterStates.push_back(state);
    }
    int32_t indexCount = in.readInt32();
    for (int32_t i = 0; i < indexCount; ++i)
        undoRedoParameterIndexes.push_back(in.readInt32());
    // False leaves notAutomatableParameterValues null, which write turns back into false.
    if (in.readBool()) {
        notAutomatableParameterValues = new NotAutomatableParameterValues();
        int32_t valueCount = in.readInt32();
        for (int32_t i = 0; i < valueCount; ++i) {
            NotAutomatableParameterValues::Value value;
            value.pluginParameterIndex = in.readInt32();
            value.normalizedValue = in.readFloat();
            notAutomatableParameterValues->values.push_back(value);
        }
    }
    int32_t programCount = in.readInt32();
    for (int32_t i = 0; i < programCount; ++i)
        programs.push_back(SmartPtr<Program>(new Program(in.readString())));
    supportsMpe = in.readBool();
    supportsNoteExpressions = in.readBool();
    isMpeEnabled = in.readBool();
    isFromUndoHistory = in.readBool();
}

void PluginInstanceState::write(base::core::OutputStream& out) const
{
    // Counts come from size() cast to int32, the form the reader's loops expect.
    out.writeInt32(static_cast<int32_t>(parameterStates.size()));
    for (const auto& state : parameterStates) {
        out.writeDouble(state->value);
        out.writeString(state->valueText);
        state->info->write(out);
    }
    out.writeInt32(static_cast<int32_t>(undoRedoParameterIndexes.size()));
    for (int32_t index : undoRedoParameterIndexes)
        out.writeInt32(index);
    // The presence bool and the branch below test the same pointer, so the reader's branch matches
    // what was written.
    out.writeBool(!notAutomatableParameterValues.isNull());
    if (notAutomatableParameterValues) {
        const auto& values = notAutomatableParameterValues->values;
        out.writeInt32(static_cast<int32_t>(values.size()));
        for (const auto& value : values) {
            out.writeInt32(value.pluginParameterIndex);
            out.writeFloat(value.normalizedValue);
        }
    }
    out.writeInt32(static_cast<int32_t>(programs.size()));
    for (const auto& program : programs)
        out.writeString(program->name);
    out.writeBool(supportsMpe);
    out.writeBool(supportsNoteExpressions);
    out.writeBool(isMpeEnabled);
    out.writeBool(isFromUndoHistory);
}
