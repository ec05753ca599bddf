// Private to our own archive readers (reader_own.cpp, zip_reader.cpp,
// lzh_reader.cpp, archive_file.cpp): the archive file, read at checked
// offsets, and the two formats' entry points behind the reader interface
// of reader.h. The libarchive reader walks the ZIP directory with them
// too, for the names and kinds of the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "reader.h"

namespace vk::arc {

constexpr size_t EntryPathSize = 4096;  // an entry's UTF-8 name, with its NUL

// A piece of the archive file read at once: the small reads of a walk over
// the entries (headers, names, the ZIP directory, the data of small
// entries) are served from it, so that an archive of many small entries
// costs a system call for each piece instead of several for each entry.
struct ReadWindow {
    int64_t at;                 // file offset of bytes[0]
    size_t have;                // bytes held
    uint8_t bytes[65536];
};

// The archive file and its length; nothing is read past the length.
struct Source {
    FILE* file;
    int64_t size;
    ReadWindow* window;         // null: every read goes to the file
};

// Reads exactly n bytes at offset; false when they are not all there.
bool ReadAt(const Source& source, int64_t offset, void* out, size_t n);

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Why nothing is made under an entry's name (EntryInfo::nameProblem).
extern const char NameNotReadable[];    // neither CP932 nor UTF-8
extern const char NameNotUtf16[];       // a UTF-16 name field that is no UTF-16
extern const char NameHasControl[];     // a NUL, a line feed or another control character

// An entry name of length bytes (NULs included) as UTF-8 into out: bytes
// the archive marks as UTF-8 are taken as they are (when valid), others
// are read as CP932, or as UTF-8 when they are valid UTF-8 and not valid
// CP932. Null, or the problem: NameNotReadable for a name that is none of
// these (or does not fit), out then showing each byte outside ASCII as
// <XX>; NameHasControl for a NUL inside it, shown as <00>. Other control
// characters are left for EscapeControls, which the reader runs over the
// whole path.
const char* NameToUtf8(const char* name, size_t length, bool markedUtf8, char* out, size_t size);
bool IsUtf8(const uint8_t* p, size_t n);

// Rewrites the UTF-8 path in place (size bytes of room) with each byte of
// a control character (U+0001 to U+001F, U+007F, U+0080 to U+009F) shown
// as <XX>, cut to fit. Returns problem when it is set, else NameHasControl
// when a byte was rewritten, else null.
const char* EscapeControls(char* path, size_t size, const char* problem);

// Appends text as <XX> escapes of its bytes, or an escape of any form, to
// out at *used while it fits whole; out stays NUL-terminated.
void AppendEscape(const char* escape, char* out, size_t size, size_t* used);

// Seconds since 1970 of an MS-DOS date and time (local time); 0 when the
// fields are out of range.
int64_t DosTimeToUnix(uint16_t date, uint16_t time);

struct ZipState;
ZipState* ZipOpen(const Source& source, const char** why);  // null: not a ZIP archive
int ZipNext(ZipState* zip, const Source& source, EntryInfo* info, const char** why);
long ZipRead(ZipState* zip, const Source& source, void* buffer, size_t size, const char** why);
void ZipClose(ZipState* zip);
// What the directory records of the current entry beside its EntryInfo:
// where its local header is, the CRC-32 of its data, and why its data
// cannot be read whatever reads it (encrypted, stored with two different
// sizes), or null.
struct ZipRecord {
    int64_t localOffset;
    uint32_t crc;
    const char* dataProblem;
};
ZipRecord ZipCurrentRecord(const ZipState* zip);

struct LzhState;
LzhState* LzhOpen(const Source& source, const char** why);  // null: not an LZH archive
int LzhNext(LzhState* lzh, const Source& source, EntryInfo* info, const char** why);
long LzhRead(LzhState* lzh, const Source& source, void* buffer, size_t size, const char** why);
void LzhClose(LzhState* lzh);

} // namespace vk::arc
