#include "plugin/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/core/Exception.h"
#include "base/core/FileOutputStream.h"
#include "base/core/StringBuilder.h"

using base::core::FileSystemCalls;
using base::core::String;
using base::core::StringBuilder;

namespace {

// Attempts at a fresh temporary name before giving up (each collision is a random 64-bit
// value meeting an existing entry, so more than one is already unlikely).
constexpr int kNameAttempts = 8;

std::atomic<FileReplacement::CreatedHook> createdHook{nullptr};

String failure(const char* what, const String& path, int error)
{
    StringBuilder text;
    text << what << path << ": " << FileSystemCalls::errorText(error);
    return text.toString();
}

}  // namespace

void FileReplacement::setCreatedHook(CreatedHook hook)
{
    createdHook.store(hook);
}

FileReplacement::FileReplacement(const String& target)
{
    int error = resolveTarget(target, targetPath);
    if (error != 0)
        throw base::core::IOException(failure("Could not create a temporary file for ", target, error));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(randomBits()));
        const String candidate = temporaryName(targetPath, suffix);
        error = createExclusive(candidate, handle);
        if (error == 0) {
            temporaryPath = candidate;
            error = identify(handle, createdDevice, createdFileId);
            if (error != 0) {
                closeHandle();
                FileSystemCalls::removeFile(temporaryPath);
                break;
            }
            if (CreatedHook hook = createdHook.load())
                hook(temporaryPath);
            return;
        }
        if (!FileSystemCalls::isAlreadyExists(error))
            break;
    }
    throw base::core::IOException(failure("Could not create a temporary file for ", target, error));
}

FileReplacement::~FileReplacement()
{
    closeHandle();
    // Whatever someone else put under the temporary name is theirs to remove.
    if (!committed && !temporaryPath.isNull() && temporaryNameIsOurs())
        FileSystemCalls::removeFile(temporaryPath);
}

void FileReplacement::closeHandle()
{
    if (handle != FileSystemCalls::kNoFile)
        FileSystemCalls::close(handle);
    handle = FileSystemCalls::kNoFile;
}

bool FileReplacement::temporaryNameIsOurs() const
{
    FileSystemCalls::EntryStatus status;
    return FileSystemCalls::status(temporaryPath, false, status) == 0 &&
           status.type == FileSystemCalls::EntryType::File && status.device == createdDevice &&
           status.fileId == createdFileId;
}

base::core::SmartPtr<base::core::OutputStream> FileReplacement::openStream(uint64_t bufferBytes,
                                                                         base::core::EndianMode endianMode)
{
    FileHandle copy = FileSystemCalls::kNoFile;
    const int error = handle == FileSystemCalls::kNoFile ? EBADF : duplicate(handle, copy);
    if (error != 0)
        throw base::core::IOException(failure("Could not write ", temporaryPath, error));
    return base::core::FileOutputStream::createOver(copy, temporaryPath, nullptr, bufferBytes, endianMode);
}

FILE* FileReplacement::openFile(bool readBack, int& error)
{
    if (handle == FileSystemCalls::kNoFile) {
        error = EBADF;
        return nullptr;
    }
    return openFileOver(handle, readBack, error);
}

void FileReplacement::commit()
{
    if (handle == FileSystemCalls::kNoFile)
        throw base::core::IOException(failure("Could not replace ", targetPath, EBADF));
    // The bytes reach the disk before the rename makes them the target: otherwise a crash or a
    // power loss soon after it can leave an empty file where the old one was.
    int error = FileSystemCalls::sync(handle);
    if (error != 0)
        throw base::core::IOException(failure("Could not write ", targetPath, error));
    // Best effort: a file left owner-only is still the complete new content.
    giveModeOf(handle, targetPath);
    const FileHandle closing = handle;
    handle = FileSystemCalls::kNoFile;
    error = FileSystemCalls::close(closing);
    if (error != 0)
        throw base::core::IOException(failure("Could not write ", targetPath, error));
    // An entry put under the temporary name since (a link, a FIFO, another file) would become
    // the target in place of what was written.
    if (!temporaryNameIsOurs()) {
        StringBuilder text;
        text << "Could not replace " << targetPath << ": its temporary file " << temporaryPath
             << " was replaced by another entry";
        throw base::core::IOException(text.toString());
    }
    error = renameOver(temporaryPath, targetPath);
    if (error != 0)
        throw base::core::IOException(failure("Could not replace ", targetPath, error));
    committed = true;
}
