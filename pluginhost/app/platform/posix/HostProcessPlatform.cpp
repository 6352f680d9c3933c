#include "HostProcessPlatform.h"

#include <sys/resource.h>
#include <unistd.h>

void raiseProcessPriority()
{
    // The designed high priority class; without the privilege to lower the nice value the
    // process keeps its priority.
    (void)setpriority(PRIO_PROCESS, 0, -10);
}

void terminateProcessNow(int32_t code)
{
    _exit(code);
}
