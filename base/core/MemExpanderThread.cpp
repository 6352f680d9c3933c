/*
 * Runs the expander loop: roughly every millisecond it asks the registry for one expand pass,
 * rechecking the stop flag after sleeping so a stop skips the pending pass.
 */
#include "base/core/MemExpanderThread.h"

#include "base/core/MemExpanderRegistry.h"

namespace base::core {

MemExpanderThread::MemExpanderThread() : Thread(String("MemExpander"), ThreadPriority::Normal) {}

void MemExpanderThread::run()
{
    while (!mStop.load()) {
        Thread::sleep(0.001);
        if (mStop.load())
            break;
        MemExpanderRegistry::instance().expandPass();
    }
}

} // namespace base::core
