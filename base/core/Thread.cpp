#include "base/core/Thread.h"

#include <cerrno>
#include <mutex>

#include "base/core/Debug.h"
#include "base/core/Log.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/ThreadStackAllocator.h"
#include "base/core/platform/CrashSignals.h"
#include "base/core/platform/ThreadBackend.h"

namespace base::core {

namespace {

// Start gate steps (mStartGate).
constexpr uint32_t GATE_CREATED = 0;
constexpr uint32_t GATE_ID_PUBLISHED = 1;
constexpr uint32_t GATE_OPEN = 2;

// Installs a scratch allocator for run() unless the thread has one, and takes it down again
// also when run() throws.
class ScratchAllocatorScope
{
public:
    ScratchAllocatorScope()
    {
        if (ThreadStackAllocator::current() == nullptr)
            ThreadStackAllocator::setCurrent(&mAllocator);
    }
    ~ScratchAllocatorScope()
    {
        if (ThreadStackAllocator::current() == &mAllocator)
            ThreadStackAllocator::setCurrent(nullptr);
    }

private:
    ThreadStackAllocator mAllocator{ThreadStackAllocator::DEFAULT_FIRST_BLOCK_SIZE};
};

} // namespace

Thread::Thread(const String& name, ThreadPriority priority) : mName(name), mPriority(priority) {}

Thread::~Thread()
{
    if (mState.load() == State::Started) {
        if (isCurrentThread()) {
            detach();
        } else {
            std::lock_guard<Mutex> guard(mMutex);
            joinLocked();
        }
    }
}

bool Thread::isCurrentThread() const
{
    const uint32_t id = mThreadId.load();
    return id != 0 && id == platform::currentThreadId();
}

uint32_t Thread::getCurrentThreadId() { return platform::currentThreadId(); }

void Thread::start()
{
    // A second start would leave a thread nobody joins.
    const bool isNew = mState.load() == State::New;
    CORE_ASSERT(isNew);
    if (!isNew)
        return;
    mState.store(State::Started);
    uint64_t handle = 0;
    if (platform::createThread(&Thread::threadEntry, this, &handle) != 0)
        fatalState(String("CreateThread() failed"), "base/core/Thread", 250);
    mHandle.store(handle);
    mHasHandle.store(true);
    // The new thread publishes its own id and then waits here until its handle is stored,
    // so that it never runs user code before both exist.
    mStartGate.wait(GATE_CREATED);
    mStartGate.store(GATE_OPEN);
    mStartGate.notify_all();
}

void* Thread::threadEntry(void* argument)
{
    static_cast<Thread*>(argument)->runEntry();
    return nullptr;
}

void Thread::runEntry()
{
    mEntryActive = true;
    mThreadId.store(platform::currentThreadId());
    mStartGate.store(GATE_ID_PUBLISHED);
    mStartGate.notify_all();
    mStartGate.wait(GATE_ID_PUBLISHED);

    const platform::ThreadCrashStack crashStack;
    if (onThreadStart()) {
        ScratchAllocatorScope scratch;
        run();
    }
    onThreadExit();

    mEntryActive = false;
    // The thread dropped its own last reference while it still needed the object: this is
    // the first moment the object may go. The destructor detaches.
    if (mDeleteWhenEntryEnds)
        delete this;
}

void Thread::join()
{
    // Checked before taking the lock: another thread may hold it while it waits for us.
    if (isCurrentThread())
        return;
    std::lock_guard<Mutex> guard(mMutex);
    joinLocked();
}

void Thread::joinLocked()
{
    const State state = mState.load();
    if (state == State::Joined)
        return;
    if (state == State::Started && mHasHandle.load()) {
        platform::joinThread(mHandle.load());
        mHasHandle.store(false);
        mHandle.store(0);
        mThreadId.store(0);
    }
    mState.store(State::Joined);
}

void Thread::detach()
{
    std::lock_guard<Mutex> guard(mMutex);
    if (!mHasHandle.load())
        return;
    if (const int error = platform::detachThread(mHandle.load())) {
        // The last-error form of the text: the system's message alone, without the code.
        errno = error;
        const String reason = System::getLastErrorText();
        log(String(), LogSeverity::Error, [&reason](StringBuilder& sb) {
            sb << "Detaching thread returned error " << reason;
        });
    }
    mHasHandle.store(false);
    mHandle.store(0);
}

void Thread::sleep(double seconds) { platform::sleepMillis(sleepMillis(seconds)); }

int64_t Thread::sleepMillis(double seconds)
{
    const double millis = seconds * 1000.0 + 0.5;
    return millis <= 0.0 ? 0 : static_cast<int64_t>(millis);
}

void Thread::setThreadPriority(ThreadPriority priority)
{
    switch (priority) {
    case ThreadPriority::Realtime: {
        if (const int error = platform::setRealtimeScheduling()) {
            if (platform::isFirstRealtimeRefusal()) {
                log(String(), LogSeverity::Warning, [error](StringBuilder& sb) {
                    sb << "Couldn't setThreadPriority\nReason:" << System::getErrorText(error);
                });
            }
            // The system does not let us in: the highest ordinary level instead (best effort;
            // raising it may need a privilege too), and the real-time class is tried again on
            // the next request.
            platform::setOrdinaryScheduling(2);
            return;
        }
        return;
    }
    case ThreadPriority::Normal:
        platform::setOrdinaryScheduling(0);
        return;
    case ThreadPriority::BelowNormal:
        platform::setOrdinaryScheduling(-1);
        return;
    case ThreadPriority::Lowest:
        platform::setOrdinaryScheduling(-2);
        return;
    case ThreadPriority::Idle:
        platform::setOrdinaryScheduling(-15);
        return;
    default:
        return; // Unchanged, 2, 3 and values above 7 have no effect
    }
}

void Thread::setDebuggerThreadName(const char* utf8Name) { platform::setCurrentThreadName(utf8Name); }

bool Thread::onThreadStart()
{
    setDebuggerThreadName(mName.toUtf8().c_str());
    setThreadPriority(mPriority);
    return true;
}

void Thread::onThreadExit() {}

void Thread::onUnreferenced()
{
    if (mState.load() == State::Started) {
        if (isCurrentThread()) {
            if (mEntryActive) {
                mDeleteWhenEntryEnds = true;
                return;
            }
        } else {
            join();
        }
    }
    delete this;
}

} // namespace base::core
