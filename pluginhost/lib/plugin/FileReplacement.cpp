#include "plugin/FileReplacement.h"

#include <cstdio>

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/platform/FileSystemCalls.h"

using base::core::FileSystemCalls;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Attempts at a fresh temporary name before giving up (each collision is a random 64-bit
// value meeting an existing entry, so more than one is already unlikely).
constexpr int kNameAttempts = 8;

String failure(const char* what, const String& path, int error)
{
    StringBuilder text;
    text << what << path << ": " << FileSystemCalls::errorText(error);
    return text.toString();
}

}  // namespace

FileReplacement::FileReplacement(const String& target)
{
    int error = resolveTarget(target, targetPath);
    if (error != 0)
        throw base::core::IOException(failure("Could not create a temporary file for ", target, error));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(randomBits()));
        StringBuilder name;
        name << targetPath << suffix;
        String candidate = name.toString();
        error = createExclusive(candidate);
        if (error == 0) {
            temporaryPath = candidate;
            return;
        }
        if (!FileSystemCalls::isAlreadyExists(error))
            break;
    }
    throw base::core::IOException(failure("Could not create a temporary file for ", target, error));
}

FileReplacement::~FileReplacement()
{
    if (!committed && !temporaryPath.isNull())
        FileSystemCalls::removeFile(temporaryPath);
}

void FileReplacement::commit()
{
    // Best effort: a file left owner-only is still the complete new content.
    giveModeOf(temporaryPath, targetPath);
    const int error = renameOver(temporaryPath, targetPath);
    if (error != 0)
        throw base::core::IOException(failure("Could not replace ", targetPath, error));
    committed = true;
}
