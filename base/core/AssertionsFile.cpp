#include "base/core/AssertionsFile.h"

#include <atomic>

#include "base/core/Debug.h"
#include "base/core/EndianMode.h"
#include "base/core/Exception.h"
#include "base/core/FileOutputStream.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Log.h"
#include "base/core/OutputStream.h"
#include "base/core/RecursiveMutex.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/TextEncoding.h"
#include "base/core/ThreadSafeOutputStream.h"
#include "base/core/platform/DebugPlatform.h"

namespace base::core {

namespace {

constexpr uint64_t kFileBufferSize = 4096;

// The open stream, published once; it is never released, so that a thread
// recording while the process exits cannot meet a destroyed stream (the
// system closes the file at exit, and every record was flushed already).
std::atomic<OutputStream*> gStream{nullptr};

struct OpenState {
    RecursiveMutex mutex;
    bool tried = false;  // guarded by mutex
};

OpenState& openState() {
    static auto* state = new OpenState();
    return *state;
}

void tryToOpen() {
    const String value = System::getEnv(String("ZELVOR_CPP_ASSERTS_FILE"));
    if (value.isNull()) return;
    try {
        Path directory = LocalFileSystem::fromNativePath(value);
        directory.removeLastComponent();
        LocalFileSystem::instance.createDirectories(directory);
        SmartPtr<OutputStream> file =
            FileOutputStream::create(value, true, &TextEncoding::UTF8, kFileBufferSize, BigEndian);
        SmartPtr<OutputStream> stream(new ThreadSafeOutputStream(file, true));

        StringBuilder notice("Failing assertions for ");
        notice << getApplicationName() << " process " << platform::currentProcessId() << " will be written to "
               << value;
        System::out()->println(notice.toString());

        stream->incrementRefCount();  // the reference that is never given back
        gStream.store(stream.get(), std::memory_order_release);
    } catch (const IOException& failure) {
        StringBuilder text("Error creating file for writing failing assertions to file ");
        text << value << ": " << failure.getMessage();
        System::err()->println(text.toString());
    }
}

}  // namespace

bool AssertionsFile::record(const String& condition, const String& message, const char* file, int32_t line) {
    OutputStream* stream = gStream.load(std::memory_order_acquire);
    if (stream == nullptr) {
        OpenState& state = openState();
        state.mutex.lock();
        if (gStream.load() == nullptr && !state.tried) {
            state.tried = true;
            try {
                tryToOpen();
            } catch (...) {
                // Only the IOException case is reported; anything else leaves the file closed.
            }
        }
        state.mutex.unlock();
        stream = gStream.load(std::memory_order_acquire);
        if (stream == nullptr) return false;
    }

    StringBuilder record;
    record << getApplicationName() << "\t" << (file != nullptr ? file : "") << "\t" << line << "\t" << condition
           << "\t" << message;
    try {
        stream->println(record.toString());
        stream->flush();
    } catch (const IOException&) {
        return false;  // not recorded: the failure is printed and handled instead
    }
    return !isDebuggerAttached();
}

}  // namespace base::core
