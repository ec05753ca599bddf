// Reading an archive, entry by entry: what the archiver libraries need
// from a format reader, whatever reads it.
//
// Two readers stand behind this header, chosen when a library is linked:
//   reader_libarchive.cpp   libarchive (POSIX builds)
//   reader_own.cpp          our own ZIP and LZH readers (zip_reader.cpp,
//                           lzh_reader.cpp) over zlib, used where libarchive
//                           is not to be had (Windows) and tested beside it
//
// A reader goes forward only: OpenArchive, then NextEntry until it gives 0,
// reading an entry's data with ReadEntryData before asking for the next one
// (data left unread is skipped). Entry names are UTF-8: a name the archive
// does not mark as UTF-8 is read as CP932, or as UTF-8 when it is valid
// UTF-8 and not valid CP932; a name never holds a control character as it
// is (EntryInfo::nameProblem). Every length and offset taken
// from the archive is checked against the file before it is used, so a
// damaged archive gives ReadDamaged, never a read outside a buffer or an
// endless loop.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::arc {

enum class Format : uint8_t { Lha, Zip };

enum class EntryKind : uint8_t { File, Directory, Link, Special };

struct EntryInfo {
    const char* path;       // UTF-8; valid until the next NextEntry
    EntryKind kind;
    bool sizeKnown;
    int64_t size;           // bytes of data once unpacked
    bool mtimeKnown;
    int64_t mtime;          // seconds since 1970-01-01 00:00 UTC
    uint32_t mode;          // permission bits (0644 when the archive has none)
    // Why nothing may be made under the stored name, or null: it is neither
    // valid CP932 nor valid UTF-8 (or, in a UTF-16 field, valid UTF-16),
    // or it holds a control character (a NUL, a line feed...), which would
    // cut the name short or forge lines of the report. path then shows
    // each such byte as <XX> (hex), and a UTF-16 unit that is no character
    // as <XXXX>, so that a report line can name the entry safely.
    const char* nameProblem;
};

enum ReadStatus : int {
    ReadDamaged = -1,       // the archive is damaged here; *why names it
    ReadEnd = 0,            // no more entries / no more data (checked)
    ReadEntry = 1,          // an entry / bytes were read
};

struct ArchiveReader;

enum class OpenFailure : uint8_t { None, Missing, NotArchive };

// Opens the archive at path (UTF-8) for reading as format. Null when it
// cannot: *failure says whether the file is missing or not an archive of
// that kind, *why a text for the report.
ArchiveReader* OpenArchive(const char* path, Format format, OpenFailure* failure, const char** why);
// The next entry into *info: ReadEntry, ReadEnd, or ReadDamaged with *why.
int NextEntry(ArchiveReader* reader, EntryInfo* info, const char** why);
// Up to size bytes of the current entry's data into buffer: the count read
// (> 0), ReadEnd once all of it was read and its check value matched, or
// ReadDamaged with *why.
long ReadEntryData(ArchiveReader* reader, void* buffer, size_t size, const char** why);
void CloseArchive(ArchiveReader* reader);

} // namespace vk::arc
