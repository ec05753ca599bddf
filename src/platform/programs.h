// Launching programs and documents, and the other windows of the desktop.
//
// Texts are UTF-8. A launched program keeps running when we end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::platform {

// A program we may wait for; 0 is none.
using ProcessHandle = intptr_t;

// Starts file (a program, or a document opened with its program) with the
// parameter text and working directory (empty: the current one). Returns a
// handle to wait for, or 0 when the launch failed. *waitable is false when
// the launch succeeded but left nothing to wait for.
ProcessHandle LaunchProgram(const char* file, const char* parameters, const char* directory,
                            bool* waitable);
// True while the launched program still runs.
bool ProcessRunning(ProcessHandle p);
// Releases the handle (the program itself goes on).
void ReleaseProcess(ProcessHandle p);
// A waitable descriptor (POSIX: a pidfd) the event loop may block on, or -1.
intptr_t ProcessWaitDescriptor(ProcessHandle p);

// Other top-level windows, found by class name and title (either may be
// empty: no criterion), both compared without regard to case.
int CloseWindowByName(const char* className, const char* title);  // 1 found and asked to close
int ShowWindowByName(const char* className, const char* title);   // 1 found and shown
// The title of the active window; 1 when there is one.
int ActiveWindowTitle(char* buffer, size_t size);

} // namespace vk::platform
