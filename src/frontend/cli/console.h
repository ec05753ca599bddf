// The few services of the host system that velkor-cli needs beyond the
// platform layer: signals (or the console's control events), the time
// limit, whether a descriptor is a terminal, and waiting for input that a
// signal can cut short. POSIX and Windows live side by side in console.cpp.
//
// A signal never does work of its own: its handler only sets a bit in
// pendingEvents (and wakes a waiting read), and the message pump turns
// the bits into messages of the main window between two steps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::console {

enum EventBit : uint32_t {
    EventInterrupt = 1, // SIGINT, Ctrl-C
    EventClose = 2,     // SIGTERM, SIGHUP, the console being closed
    EventTimeout = 4,   // --timeout has passed
    EventFlush = 8,     // the transcript's block has waited long enough
};
// The events that cut a wait short; a flush waits for the next pump.
constexpr uint32_t WakingEvents = EventInterrupt | EventClose | EventTimeout;

extern std::atomic<uint32_t> pendingEvents;

// Puts standard output and standard error into binary UTF-8 mode
// (Windows: lines end in LF alone), before anything is printed.
void UseBinaryOutput();

// Installs the handlers and, when seconds > 0, arms the time limit.
void Install(int timeoutSeconds);

// The transcript to a pipe or a file is written in blocks. ArmFlush, called
// after a line went into the block, makes sure that EventFlush follows
// within FlushDelayMs (one timer at a time); FlushDone, called when the
// pump has flushed, lets the next line arm it again. On Windows there is
// no such timer and ArmFlush flushes at once.
constexpr int FlushDelayMs = 10;
void ArmFlush();
void FlushDone();

// Returns the pending bits and clears them.
uint32_t TakeEvents();

bool IsTerminal(int fd);
// A descriptor of the controlling terminal for reading answers, or -1.
int OpenTerminal();
// A file opened for reading, or -1.
int OpenForReading(const char* utf8Path);

// Reads up to n bytes of fd, waiting until some arrive, the input ends or
// an event is pending. Returns the count, 0 at the end, -1 when an event
// cut the wait short (or on an error).
intptr_t ReadWaiting(int fd, void* buffer, size_t n);

// Blocks until descriptor (a waitable process descriptor, or -1 for none)
// is ready, an event is pending, or timeoutMs has passed.
void WaitForDescriptor(intptr_t descriptor, int timeoutMs);

// The program's arguments as UTF-8 (Windows passes them as UTF-16).
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);

} // namespace vk::console
