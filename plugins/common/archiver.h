// What both archiver libraries do with a parsed request, whatever reads
// the archive (reader.h) and whatever system the files are made on (host.h).
//
// A library's entry takes a command line, a report buffer and its size:
//
//   int16_t Entry(const char* commandLine, char* report, uint16_t size);
//
// and returns one of the results below. The report is UTF-8 text, one line
// per entry acted on and a summary line last, each ending in '\n'; it is
// cut to fit size and always NUL-terminated (nothing is written when size
// is 0). When several things go wrong, the highest result is returned; an
// existing file that is kept is no failure.
//
// Extraction never writes outside the destination directory:
//   - an entry whose path is absolute, holds a ".." component, or cannot be
//     split (SplitEntryPath) is refused;
//   - every directory on the way is checked not to be a link (a symbolic
//     link, on Windows any reparse point), so a path leading through one
//     (lying in the destination or made by an earlier entry) is refused;
//   - only regular files and directories are made; links and special
//     files in the archive are refused;
//   - a name that holds a control character (it could forge report lines)
//     or that begins as the extraction's temporary files is refused;
//   - a file is written to a temporary name beside its target and renamed
//     over it only when all its data was read without error, so a damaged
//     entry leaves nothing behind and an existing file is replaced whole;
//   - an existing file is kept (reported skipped) unless the request says
//     to replace it; a link or directory in its place is never replaced,
//     nor a read-only file (refused), whoever runs the program.
#pragma once

#include <cstdint>

#include "cmdline.h"
#include "reader.h"

#if defined(_WIN32)
#define VK_ARCHIVE_ENTRY extern "C" __declspec(dllexport) int16_t __stdcall
#else
#define VK_ARCHIVE_ENTRY extern "C" __attribute__((visibility("default"))) int16_t
#endif

namespace vk::arc {

enum Result : int16_t {
    ResultOk = 0,
    ResultNoMatch = 1,      // the patterns selected no entry
    ResultRefused = 2,      // an entry was refused: unsafe path, link, special file
    ResultWriteFailed = 3,  // a file or directory could not be made or written
    ResultDamaged = 4,      // the archive is damaged or not of the library's kind
    ResultNoArchive = 5,    // the archive cannot be opened
    ResultUsage = 6,        // the command line was not understood
};

// The output of one call: a window on the caller's buffer.
struct Report {
    char* buffer;
    size_t size;
    size_t used;
};

void StartReport(Report* report, char* buffer, uint16_t size);
// Appends one formatted line (the '\n' is added), cut to what still fits.
void AddLine(Report* report, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Carries out a parsed request on an archive of the given format.
int16_t RunRequest(const Request& request, Format format, Report* report);

using CommandParser = int (*)(const CommandWords&, Request*, const char**);

// The whole of an entry: splits and parses the command line, runs it, and
// reports a usage error as a line and ResultUsage.
int16_t RunCommandLine(const char* commandLine, CommandParser parse, Format format, char* report,
                       uint16_t size);

} // namespace vk::arc
