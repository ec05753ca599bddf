// What the archiver libraries need from the system they run on: making
// directories and files inside a destination without ever leaving it, the
// local time of a listing, and CP932 names read as UTF-8.
//
// Implemented once for POSIX (host_posix.cpp: openat with O_NOFOLLOW from
// one directory to the next) and once for Windows (host_win32.cpp: wide
// paths, every step checked for a reparse point, device names refused).
// Paths handed in are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "reader.h"

#if !defined(_WIN32)
extern "C" int VelkorStopRequested() __attribute__((weak));
#endif

namespace vk::arc {

// A directory inside the destination, opened for making entries in it.
struct Place;

// The start of the name of the temporary file an entry is written to
// before it is renamed; a stale one (of a writer that no longer runs) is
// removed by the next extraction into its directory, so no entry may be
// named so (any letter case).
constexpr char TemporaryPrefix[] = ".velkor-extract-";

// Opens the destination ("" for the current directory), making it when it
// is missing (one level). Null with *why when it cannot.
Place* OpenDestination(const char* path, const char** why);

// Walks parts[0..count) down from base, making missing directories, and
// opens the last one. Null with *why and *result (ResultRefused for a path
// leading through a link or a name the system reserves, ResultWriteFailed
// otherwise) when it cannot.
Place* WalkDirectories(const Place* base, const char* const* parts, int count, const char** why,
                       int16_t* result);

void ClosePlace(Place* place);

// Why the system cannot take name as one component of a path made inside
// the destination, or null when it can. On Windows: device names (CON,
// NUL, COM1...), names with ':' (a file's alternate stream) or other
// characters Windows does not allow, and names ending in '.' or ' '.
const char* RefusedName(const char* name);

// What lies at a name. ReadOnlyFile is a regular file without any write
// bit (on Windows, with the read-only attribute): an extraction never
// replaces it, whoever runs the program, as the file commands keep it.
enum class Existing : uint8_t { Nothing, File, ReadOnlyFile, Directory, Link, Other };

// What lies at name in place, without following a link.
Existing LookAt(const Place* place, const char* name);

// Writes the current entry's data from reader to a temporary file in place
// and renames it to name once all of it was read and checked; the mode and
// time come from info. ResultOk, or the failure (ResultDamaged,
// ResultWriteFailed, ResultRefused) with *why; nothing is left behind then.
int16_t WriteEntryFile(ArchiveReader* reader, const EntryInfo& info, const Place* place, const char* name,
                       const char** why);

// Opens the file at path for reading, in binary; null with *missing true
// when there is no such file. Only a regular file opens.
FILE* OpenFileForReading(const char* path, bool* missing);
// Reads exactly n bytes of file at a 64-bit offset; false when they are
// not all there. The file's own position is not to be relied on after it.
bool ReadFileAt(FILE* file, int64_t offset, void* out, size_t n);
// The length of file, -1 when it cannot be told.
int64_t FileLength(FILE* file);

// True once the program that called the library was asked to stop the
// run or to close: an extraction then ends between two entries or two
// blocks of one. The program says so through the function
// VelkorStopRequested, when it exports one (velkor-cli, and on Windows
// velkor.exe too, do); without it nothing stops an extraction early.
bool StopRequested();

// The local time of seconds since 1970; false when it cannot be told.
bool LocalTime(int64_t seconds, struct tm* out);

// CP932 bytes as UTF-8 into out (NUL-terminated); false when they are not
// valid CP932 or do not fit.
bool Cp932ToUtf8(const char* text, size_t length, char* out, size_t size);

} // namespace vk::arc
