// The archive bridge: the two optional archiver libraries, loaded when the
// WorkArea is created and released with it.
//
// Each library is a file in the program's library directory, "lha" or
// "unzip" with the system's library suffix (platform/library.h), loaded by
// its full path, with one entry ("Lha", "Unzip"):
//
//   int16_t Entry(const char* commandLine, char* report, uint16_t size);
//
// The command line is UTF-8; the entry writes a NUL-terminated UTF-8 report
// of at most size bytes and returns 0 for success, anything else for
// failure. The bridge terminates the report itself after the call, so a
// library that fills the buffer without a NUL cannot make it read further.
// A call that fails stops the run with the line error of its library and,
// under it, the library's reason: the first line of the report that tells
// of no success, else its last line. Lines of success are an entry done
// ("extracted: ", "created: ", "skipped (exists): ", "ok: "), a listing
// line and a summary (these two begin with a digit or a blank).
// A library that is missing or lacks its entry leaves its ready flag
// (WorkArea lhaReady, unzipReady) 0; nothing is shown until a script uses it.
#pragma once

#include <cstdint>

#include "platform/library.h"

namespace vk {

#if defined(_WIN32)
using ArchiveEntry = int16_t(__stdcall*)(const char* commandLine, char* report, uint16_t size);
#else
using ArchiveEntry = int16_t (*)(const char* commandLine, char* report, uint16_t size);
#endif

constexpr uint16_t ArchiveReportSize = 2048; // bytes of the report buffer of one call

// The loaded libraries and their entries; null while not loaded.
extern platform::LibraryHandle lhaLibrary;
extern platform::LibraryHandle unzipLibrary;
extern ArchiveEntry lhaEntry;
extern ArchiveEntry unzipEntry;

// Loads the library file (a name inside the library directory) and looks up
// its entry. 1 when both were found; otherwise 0 with *library and *entry
// null (a library without the entry is released at once).
int LoadArchiveLibrary(const char* file, const char* entryName, platform::LibraryHandle* library,
                       ArchiveEntry* entry);
// From now on the libraries are looked for in directory (a full path, at
// most 1023 bytes) in place of the library directory: a program that
// carries its libraries inside itself unpacks them there. "" goes back.
void UseArchiveDirectory(const char* directory);
// Releases a loaded library and clears its handle; a null handle is skipped.
void FreeArchiveLibrary(platform::LibraryHandle* library);

// Calls entry with an emptied report buffer and terminates the buffer at
// size - 1 afterwards. True when the entry reported success.
bool CallArchiveEntry(ArchiveEntry entry, const char* command, char* report, uint16_t size);

// Loads both libraries into the WorkArea and sets workArea->lhaReady and
// unzipReady; a front end calls it after CreateWorkArea when its start
// loads them (velkor.exe). Without the call the first archive command of a
// script loads them: the libraries then cost nothing to a program that
// never uses them (velkor-cli, whose start-up is measured in
// milliseconds). The flags, once settled, stay as they are until the
// WorkArea is released.
void LoadArchiveLibraries();
// Releases whatever was loaded (lha first, then unzip), so that the next
// WorkArea looks for the libraries afresh. The shell calls it at the
// program's end of life (MsgDestroy), after ReleaseWorkArea; whoever
// releases a WorkArea that may have loaded them and creates another calls
// it too.
void FreeArchiveLibraries();

} // namespace vk
