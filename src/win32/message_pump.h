// Waiting on the user-interface thread without freezing it: the wait is cut
// into slices of at most 250 ms, and the window's pending messages are
// dispatched between them.
#pragma once

#include <windows.h>

namespace win32 {

// Waits until `event` is signalled, dispatching messages meanwhile. A quit
// request seen during the wait is posted again afterwards, so that the main
// loop still ends.
void waitPumpingMessages(HANDLE event);

// Names the calling thread for debuggers, where the system offers it.
void nameThisThread(const wchar_t* name);

}  // namespace win32
