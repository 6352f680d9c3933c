#pragma once
// HostProcessWatch: the waits of a client on its host program that must not outlast the program.
// waitForConnection waits for a host to connect to a server pipe while the host process is
// watched: the wait ends when the host connects, when the process ends (a crashed or killed
// host never connects) or when the time-out passes. Ending the wait closes the server pipe,
// which the pipe's own wait answers with its exception; the exception passed on names which of
// the three ended it.
//
// The Linux backend watches the process through a process descriptor (pidfd) on a short-lived
// watcher thread, so it never reaps the child: reaping stays with its ChildProcess.
//
// Threads: any thread; one call per pipe at a time.
#include <cstdint>

#include "base/core/NamedPipe.h"
#include "base/core/SmartPtr.h"

namespace host_process_watch {

// The calling process's id.
int32_t currentProcessId();

// The connection of server, or IOException: "Plug-in host process ended before connecting",
// "Timed out waiting for the plug-in host process to connect" (both close server), or the pipe's
// own failure. A processId of 0 waits for the time-out only.
base::core::SmartPtr<base::core::NamedPipe> waitForConnection(base::core::NamedServerPipe& server,
                                                              int32_t processId,
                                                              int32_t timeoutMillis);

// Waits until the process has ended (without reaping it) or the time-out has passed; true when
// it has ended or there is no such process.
bool waitForProcessEnd(int32_t processId, int32_t timeoutMillis);

}  // namespace host_process_watch
