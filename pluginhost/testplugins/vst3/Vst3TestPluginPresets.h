#pragma once
// Presets and state of the VST 3 test plug-in (Vst3TestPluginModes.h describes them): the
// versioned state of component and controller, the preset loader object of kPresetLoadingId and
// the factory vendor the tests choose.
#include <atomic>
#include <cstddef>

#include "Vst3TestPluginModes.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"

namespace vst3_test_plugin {

// Writes tag, version, count and the values; the stream's answer.
Steinberg::tresult writeTestState(Steinberg::IBStream* stream, const char* tag,
                                  const std::atomic<double> (&values)[kParameterCount]);
// Reads a whole state with this tag into values; false (values untouched) for anything else.
bool readTestState(Steinberg::IBStream* stream, const char* tag, double (&values)[kParameterCount]);

// The component's preset loader (IPresetFileLoading and IPresetContainerFileLoading), one
// reference for the caller.
Steinberg::FUnknown* createPresetLoader();

// The vendor the factory reports (set by the tests through kSetVendorSymbol).
void copyFactoryVendor(char* out, size_t size);

}  // namespace vst3_test_plugin
