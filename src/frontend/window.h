// The main window and its message queue, as the shell sees them.
//
// The shell logic (shell/) is written once: it receives the main window's
// messages through ShellDispatch and posts its own. A front end owns the
// real window (or, in the terminal, stands in for it): it turns what the
// user and the system do into these messages, keeps the queue, and offers
// the calls below. Texts are UTF-8.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/programs.h"

namespace vk::frontend {

// Posts a message to the main window's queue; it is handled later from a
// message loop, never inside the call. (Messages: shell/shell.h.)
void PostShellMessage(uint16_t message, uintptr_t param);

// The run loop's pump: when a message is waiting, takes exactly one and
// dispatches it (through ShellDispatch, or a dialog's procedure), and
// returns true; otherwise returns false at once without blocking.
bool PumpOneMessage();

// Non-zero when PumpOneMessage may find something to do. Between two steps
// the run loop calls the pump only while it is set, so that the check costs
// one load when nothing happens. A front end that can tell when something
// arrives clears it in its pump, before it looks, and sets it again when a
// message is posted, a signal or timer tick comes, or the pump took a
// message (more may wait); one that cannot tell never clears it, and its
// pump runs before every step. Set from signal handlers and other threads
// too, hence atomic. Starts at 1; the shell holds it.
extern std::atomic<uint32_t> messageHint;

// While @sync waits: blocks until a message arrives or the process ends
// (whichever first; at most timeoutMs), without burning the CPU.
void WaitForMessageOrProcess(platform::ProcessHandle process, int timeoutMs);

// The caption of the main window (the icon's label).
void SetMainTitle(const char* title);
void GetMainTitle(char* buffer, size_t size);
void HideMainWindow();
void EnableMainWindow(bool enable);
// Destroys the main window now (the program then ends).
void DestroyMainWindow();

// The files of a drop on the icon: MsgDropFiles carries the front end's
// drop as its param (Windows: the HDROP). The shell reads it through
// these calls and releases it with DropFinish, whatever it did with it.
// DropPath copies the path of file index (UTF-8, at most size - 1 bytes,
// cut at a character boundary) and returns its length.
int DropCount(uintptr_t drop);
size_t DropPath(uintptr_t drop, int index, char* buffer, size_t size);
void DropFinish(uintptr_t drop);

} // namespace vk::frontend
