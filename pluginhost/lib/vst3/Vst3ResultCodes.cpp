/*
 * Turns VST 3 result codes and class ids into the host's texts, and class-id text back into ids.
 * vst3ResultName is the one lookup the code formatters share: appendResultName falls back to the
 * code's number, formatCheckFailure builds the text VST3_CHECK_RESULT throws, and checkResult only
 * logs. The class-id helpers print a FUID through the SDK's toString and parse it back once the
 * text has the right shape.
 */
#include "vst3/Vst3ResultCodes.h"

#include <cstring>

#include "base/core/Exception.h"
#include "base/core/Log.h"

using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;

// Names seven codes. kResultOk and any unlisted value both answer null, so callers must read null
// as "no name", not as a failure.
const char* vst3ResultName(tresult code)
{
    // kResultOk (= kResultTrue) has no name of its own in these texts.
    if (code == kResultOk)
        return nullptr;
    if (code == kResultFalse)
        return "kResultFalse";
    if (code == kNotImplemented)
        return "kNotImplemented";
    if (code == kNoInterface)
        return "kNoInterface";
    if (code == kInternalError)
        return "kInternalError";
    if (code == kNotInitialized)
        return "kNotInitialized";
    if (code == kOutOfMemory)
        return "kOutOfMemory";
    if (code == kInvalidArgument)
        return "kInvalidArgument";
    return nullptr;
}

void appendResultName(tresult code, StringBuilder& out)
{
    if (const char* name = vst3ResultName(code))
        out << name;
    else
        out << "Error code " << static_cast<int32_t>(code);
}

String formatCheckFailure(tresult code, const char* callText, const char* file, int32_t line)
{
    const char* name = vst3ResultName(code);
    StringBuilder text;
    text << callText << " returned error code: " << static_cast<int32_t>(code) << " ("
         << (name != nullptr ? name : "Unknown result!") << ")\n in " << file << " : " << line;
    return text.toString();
}

tresult checkResult(tresult code, const String& location)
{
    // The code is answered unchanged on both paths, so a caller can wrap a call in checkResult and
    // still branch on its result.
    if (code == kResultOk)
        return code;
    const char* name = vst3ResultName(code);
    base::core::log(String(), base::core::LogSeverity::Error, [&](StringBuilder& sb) {
        sb << "Unexpected result in location " << location << ": "
           << (name != nullptr ? name : "unknown result");
    });
    return code;
}

void appendClassIdText(const FUID& id, StringBuilder& out)
{
    // 33 bytes hold the 32 digits FUID::toString writes plus the terminating zero.
    char8 text[33] = {};
    id.toString(text);
    out << text;
}

String classIdText(const FUID& id)
{
    StringBuilder text;
    appendClassIdText(id, text);
    return text.toString();
}

bool parseClassIdText(const String& text, FUID& id)
{
    // The id is cleared before any check, so a failed parse never leaves the previous id behind.
    id = FUID();
    const std::string utf8 = text.toUtf8();
    // The length is counted in UTF-8 bytes; a non-ASCII character takes several bytes and so fails
    // either here or at the digit test.
    if (utf8.size() != 32)
        return false;
    for (char c : utf8) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    // Once the text has the right shape, fromString's own answer decides the result.
    return id.fromString(utf8.c_str());
}
