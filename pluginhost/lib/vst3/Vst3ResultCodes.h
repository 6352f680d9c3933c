#pragma once
// Texts of VST 3 result codes. Three forms that must stay apart: a set-up failure appends the
// code's name (appendResultName), a checked call at activation or bus handling throws a text
// naming the call, the code, the source file and line (formatCheckFailure, VST3_CHECK_RESULT),
// and calls around the editor only log an unexpected code (checkResult).
//
// The codes are compared by name (the SDK's enumerators), never by number: their values differ
// between platforms.
//
// Any thread; no state.
#include <cstdint>

#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "pluginterfaces/base/funknown.h"

// The SDK's name of a non-zero named code ("kResultFalse" ...), or null.
const char* vst3ResultName(Steinberg::tresult code);

// The name, or "Error code " and the code in signed decimal for an unnamed code (and for 0).
void appendResultName(Steinberg::tresult code, base::core::StringBuilder& out);

// callText + " returned error code: " + code + " (" + name or "Unknown result!" + ")\n in " +
// file + " : " + line.
base::core::String formatCheckFailure(Steinberg::tresult code, const char* callText,
                                      const char* file, int32_t line);

// Logs "Unexpected result in location <location>: <name or unknown result>" at error severity
// for a code other than kResultOk; answers the code unchanged.
Steinberg::tresult checkResult(Steinberg::tresult code, const base::core::String& location);

// The class id's 32 upper-case hexadecimal digits, as the SDK's FUID prints it.
void appendClassIdText(const Steinberg::FUID& id, base::core::StringBuilder& out);
base::core::String classIdText(const Steinberg::FUID& id);
// Reads exactly 32 hexadecimal digits into id; any other text leaves the all-zero id and
// answers false.
bool parseClassIdText(const base::core::String& text, Steinberg::FUID& id);

// Throws base::core::IOException with the check-failure text when code is not kResultOk.
// label is the call's label with its own quote characters ("\"Vst3PluginInstance::...\"").
#define VST3_CHECK_RESULT(code, label)                                                              \
    do {                                                                                           \
        const Steinberg::tresult vst3CheckedCode = (code);                                         \
        if (vst3CheckedCode != Steinberg::kResultOk)                                               \
            throw base::core::IOException(                                                         \
                formatCheckFailure(vst3CheckedCode, label, __FILE__, __LINE__));                   \
    } while (false)
