// Waiting on the user-interface thread without freezing it: the wait is cut
// into slices of at most 250 ms, and the window's pending messages are
// dispatched between them.
#pragma once

#include <windows.h>

#include <functional>

namespace win32 {

// Sees a message before it is dispatched, as the main loop does (the main
// window's keys); true when it handled the message.
using MessageFilter = std::function<bool(const MSG&)>;

// Waits until `event` is signalled, or at most `timeoutMs`, dispatching
// messages meanwhile, each first offered to `filter`; true when the event was
// signalled. A quit request seen during the wait is posted again afterwards,
// so that the main loop still ends.
bool waitPumpingMessages(HANDLE event, const MessageFilter& filter = {}, DWORD timeoutMs = INFINITE);

// Dispatches the messages already waiting, each first offered to `filter`;
// a quit request among them is posted again.
void processPendingMessages(const MessageFilter& filter = {});

// Names the calling thread for debuggers, where the system offers it.
void nameThisThread(const wchar_t* name);

}  // namespace win32
