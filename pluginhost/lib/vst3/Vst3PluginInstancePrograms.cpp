// Programs of a VST 3 instance: the steps of the root unit's program-change parameter, named by
// the root unit's program list. Main thread, except queueProgramChange and
// applyProgramOnAudioThread (audio thread, inside process).
//
// A program reaches the plug-in as a point on the program-change parameter in the next processed
// block (setCurrentProgram: offset 0; a MIDI program change: the event's offset), and the
// controller through the processor-to-editor queue. The engine re-reads the values at the next
// idle tick, after the controller heard the program: the audio thread only sets a flag, so it
// allocates nothing for a program change.

#include <algorithm>

#include "base/core/StringBuilder.h"
#include "plugin/PluginParameterInfo.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3ParameterChanges.h"
#include "vst3/Vst3Plugin.h"
#include "vst3/Vst3PluginInstance.h"

using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;
using namespace Steinberg::Vst;

int32_t Vst3PluginInstance::getProgramCount()
{
    if (!programChangeParameter || programListId == -1)
        return 0;
    return programChangeParameter->maxValue;
}

String Vst3PluginInstance::getProgramName(int32_t index)
{
    if (programListId == -1)
        return String("");
    IUnitInfo* units = unitInfo;
    String name;
    if (units != nullptr) {
        String128 text = {};
        const int32_t list = programListId;
        if (vst3Call([&] { return units->getProgramName(list, index, text); }) == kResultOk)
            name = vst3FixedText16(reinterpret_cast<const char16_t*>(text), sizeof(String128) / sizeof(TChar));
    }
    if (name.isNull())
        return (StringBuilder() << "Program " << (index + 1)).toString();
    return name;
}

bool Vst3PluginInstance::acceptsProgram(int32_t program)
{
    // A negative program names none: refused rather than taken as program 0.
    return programChangeParameter && program >= 0 && program < getProgramCount();
}

void Vst3PluginInstance::queueProgramChange(int32_t program, int32_t sampleOffset)
{
    if (!acceptsProgram(program))
        return;
    applyProgramOnAudioThread(program, sampleOffset);
}

void Vst3PluginInstance::setCurrentProgram(int32_t program)
{
    if (!acceptsProgram(program))
        return;
    pendingProgram.store(program, std::memory_order_relaxed);
    pendingProgramChange.store(true, std::memory_order_release);
}

void Vst3PluginInstance::applyProgramOnAudioThread(int32_t program, int32_t sampleOffset)
{
    PluginParameterInfo* parameter = programChangeParameter.get();
    const int32_t steps = parameter->maxValue;
    const double value = std::clamp(static_cast<double>(program) / static_cast<double>(steps), 0.0, 1.0);
    const uint32_t id = static_cast<uint32_t>(parameter->id);
    int32_t position = 0;
    if (Vst3ParamValueQueue* queue = inputParameterChanges->findOrAddQueue(id, position))
        queue->addHostPoint(sampleOffset, value);
    if (ProcessorToEditorParamUpdateQueue* updates = paramUpdateQueue.get())
        updates->push(parameter->pluginIndex, value, false);
    programValuesChanged.store(true, std::memory_order_release);
}
