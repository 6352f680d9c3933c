#pragma once

// The Java VM options of the launcher: the collector decision (ZGC unless the system, the
// environment or the user's setting rules it out) and the complete, ordered option list with
// the folders it names. Main thread only.

#include <vector>

#include "base/core/String.h"
#include "launcher/LauncherSupport.h"

namespace zelvor::launcher {

using OptionList = std::vector<base::core::String>;

// One option ready for the JNI invocation interface: the text and its bytes in the encoding
// the VM reads option strings in (UTF-8 on Linux), ended by a 0 byte. The record owns both;
// a JavaVMOption points at bytes() for as long as the VM is being created.
class JvmOption
{
public:
    explicit JvmOption(const base::core::String& option);

    const base::core::String& text() const { return mText; }
    const char* bytes() const { return mBytes.data(); }

private:
    base::core::String mText;
    std::vector<char> mBytes;
};

// ZGC exactly when the system supports it, "ZELVOR_DISABLE_ZGC" is not set (any value counts)
// and the user's "DisableZgc" setting is missing, unreadable or 0.
bool decideZgc();

// The option list, in its fixed order. Also changes arguments: removes the first "--asserts"
// and appends "-DwillDumpHeapOnOOM" when heap dumps are switched on. Prepares the temporary
// folder and creates the settings and log folders on the way (creation failures of the last
// two leave as base::core::IOException). launcherFolder is the native folder of the program.
OptionList buildJvmOptions(ArgumentList& arguments, const base::core::String& testBotName,
                           bool zgc, const base::core::String& launcherFolder);

} // namespace zelvor::launcher
