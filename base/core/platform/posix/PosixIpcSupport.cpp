/*
 * Converts text to UTF-8 for POSIX calls and turns a captured errno value into the system's error
 * text.
 */
#include "base/core/platform/posix/PosixIpcSupport.h"

#include "base/core/System.h"

namespace base::core::posix {

std::string toUtf8(const String& text) { return text.toUtf8(); }

String errorText(int errorNumber) {
    errno = errorNumber;
    return System::getLastErrorText();
}

}  // namespace base::core::posix
