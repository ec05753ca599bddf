// Reading ZIP archives: the end record, the central directory (with its
// ZIP64 forms), each entry's local header, and data stored or deflated
// (zlib, or our own decoder where there is none), checked against its
// CRC-32 and size.
//
// Entries are taken from the central directory, the archive's own table of
// contents, so sizes are known even where the local header leaves them to
// a data descriptor. Every offset and length read from the archive is
// checked against the file and against the central directory before use.
#ifdef VELKOR_OWN_INFLATE
#include "inflate_zlib.h"
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "own_reader.h"

namespace vk::arc {

namespace {
constexpr uint32_t EndSignature = 0x06054b50;
constexpr uint32_t End64Signature = 0x06064b50;
constexpr uint32_t End64LocatorSignature = 0x07064b50;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t LocalSignature = 0x04034b50;
constexpr size_t EndSize = 22;
constexpr size_t CentralSize = 46;
constexpr size_t LocalSize = 30;
constexpr size_t InputSize = 16384;
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagUtf8 = 0x0800;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint8_t HostUnix = 3;
// A central directory up to this size is read into memory at once.
constexpr int64_t CentralInMemory = 64 << 20;
} // namespace

struct ZipState {
    int64_t centralStart;       // first byte of the central directory
    int64_t centralEnd;         // just past it
    int64_t next;               // offset of the next central record
    uint64_t entriesLeft;
    int64_t shift;              // of every offset: bytes put in front of the archive
    uint8_t* central;           // the central directory, when it is held in memory

    // The current entry.
    char path[EntryPathSize];
    uint16_t flags;
    uint16_t method;
    uint32_t crc;               // as recorded
    uint64_t packedSize;
    uint64_t size;
    int64_t localOffset;
    bool started;               // its data was located
    bool finished;              // all of it was read and checked
    int64_t inputAt;            // next byte of packed data to read
    uint64_t inputLeft;
    uint64_t produced;
    uint32_t runningCrc;
    bool inflating;
    z_stream stream;
    uint8_t input[InputSize];
    uint8_t raw[65536];         // a record's name and extra field
};

namespace {

// Finds the end record in the last 64 KiB and the central directory it
// names. False when there is none: not a ZIP archive, or cut off.
bool FindCentralDirectory(const Source& source, ZipState* zip, const char** why) {
    *why = "no ZIP directory found (not a ZIP archive, or cut off)";
    if (source.size < int64_t(EndSize)) return false;
    int64_t span = source.size < int64_t(EndSize + 65535) ? source.size : int64_t(EndSize + 65535);
    int64_t start = source.size - span;
    static thread_local uint8_t tail[EndSize + 65535];
    if (!ReadAt(source, start, tail, size_t(span))) return false;
    for (int64_t at = span - int64_t(EndSize); at >= 0; --at) {
        const uint8_t* e = tail + at;
        if (Le32(e) != EndSignature) continue;
        if (at + int64_t(EndSize) + Le16(e + 20) > span) continue;  // the comment must fit
        uint64_t entries = Le16(e + 10);
        uint64_t size = Le32(e + 12);
        uint64_t offset = Le32(e + 16);
        int64_t endAt = start + at;
        if (entries == 0xFFFF || size == 0xFFFFFFFF || offset == 0xFFFFFFFF) {
            uint8_t locator[20];
            uint8_t end64[56];
            if (endAt < 20 || !ReadAt(source, endAt - 20, locator, sizeof locator) ||
                Le32(locator) != End64LocatorSignature)
                return false;
            uint64_t at64 = Le64(locator + 8);
            if (at64 > uint64_t(endAt) || !ReadAt(source, int64_t(at64), end64, sizeof end64) ||
                Le32(end64) != End64Signature) {
                *why = "damaged ZIP64 directory";
                return false;
            }
            entries = Le64(end64 + 32);
            size = Le64(end64 + 40);
            offset = Le64(end64 + 48);
            endAt = int64_t(at64);
        }
        if (offset > uint64_t(endAt) || size > uint64_t(endAt) - offset) {
            *why = "the ZIP directory lies outside the file";
            return false;
        }
        // Data put in front of an archive (a self-extracting stub, cat
        // stub x.zip) moves everything without its offsets being changed:
        // the directory then ends where the end record begins, and every
        // offset is off by as much as the directory.
        zip->shift = 0;
        uint8_t signature[4];
        if (entries > 0 && offset + size < uint64_t(endAt) &&
            !(ReadAt(source, int64_t(offset), signature, 4) && Le32(signature) == CentralSignature) &&
            ReadAt(source, endAt - int64_t(size), signature, 4) && Le32(signature) == CentralSignature) {
            zip->shift = endAt - int64_t(size) - int64_t(offset);
            offset += uint64_t(zip->shift);
        }
        if (entries > size / CentralSize) {
            *why = "the ZIP directory is shorter than its entries";
            return false;
        }
        zip->centralStart = int64_t(offset);
        zip->centralEnd = int64_t(offset + size);
        zip->next = zip->centralStart;
        zip->entriesLeft = entries;
        return true;
    }
    return false;
}

// n bytes of the central directory at offset at; false when they are not
// all in it (or, read from the file, not all there).
bool ReadCentral(const ZipState* zip, const Source& source, int64_t at, void* out, size_t n) {
    if (zip->central == nullptr) return ReadAt(source, at, out, n);
    if (at < zip->centralStart || at > zip->centralEnd || int64_t(n) > zip->centralEnd - at) return false;
    memcpy(out, zip->central + (at - zip->centralStart), n);
    return true;
}

void EndInflate(ZipState* zip) {
    if (zip->inflating) inflateEnd(&zip->stream);
    zip->inflating = false;
}

// Where a central record (c, its fixed part) says an entry's data is, with
// the ZIP64 values of its extra field in place of those that name it.
struct Location {
    uint64_t size;
    uint64_t packedSize;
    int64_t localOffset;
};

Location LocationOf(const uint8_t* c, const uint8_t* extra, size_t length) {
    Location l{Le32(c + 24), Le32(c + 20), int64_t(Le32(c + 42))};
    for (size_t at = 0; at + 4 <= length;) {
        size_t n = Le16(extra + at + 2);
        const uint8_t* d = extra + at + 4;
        if (at + 4 + n > length) break;
        if (Le16(extra + at) == 0x0001) {
            size_t k = 0;
            if (l.size == 0xFFFFFFFF && k + 8 <= n) l.size = Le64(d + k), k += 8;
            if (l.packedSize == 0xFFFFFFFF && k + 8 <= n) l.packedSize = Le64(d + k), k += 8;
            if (l.localOffset == 0xFFFFFFFF && k + 8 <= n) l.localOffset = int64_t(Le64(d + k)), k += 8;
        }
        at += 4 + n;
    }
    return l;
}

// The bytes of one entry in the archive, from its local header to the end
// of its data.
struct Span {
    int64_t start;
    uint64_t packed;
    int64_t end;
};

// Refuses an archive in which the bytes of two entries overlap: entries
// that share a local header, or one whose header or data lies within
// another's data (how some archives unpack to far more than they hold).
// The records are read first and the local headers then in the order of
// the file, so the reads go forward. A record or local header that cannot
// be read is left to the entry's own read, which reports it.
bool CheckOverlaps(ZipState* zip, const Source& source, const char** why) {
    uint64_t count = zip->entriesLeft;
    if (count < 2) return true;
    Span* spans = count <= SIZE_MAX / sizeof(Span) ? new (std::nothrow) Span[size_t(count)] : nullptr;
    if (spans == nullptr) {
        *why = "out of memory";
        return false;
    }
    size_t made = 0;
    for (int64_t at = zip->centralStart; made < count;) {
        uint8_t c[CentralSize];
        if (!ReadCentral(zip, source, at, c, sizeof c) || Le32(c) != CentralSignature) break;
        size_t nameLength = Le16(c + 28), extraLength = Le16(c + 30);
        if (!ReadCentral(zip, source, at + int64_t(CentralSize + nameLength), zip->raw, extraLength)) break;
        at += int64_t(CentralSize + nameLength + extraLength + Le16(c + 32));
        Location l = LocationOf(c, zip->raw, extraLength);
        if (l.localOffset < 0 || l.localOffset > zip->centralStart - zip->shift) continue;
        spans[made++] = {l.localOffset + zip->shift, l.packedSize, 0};
    }
    std::sort(spans, spans + made, [](const Span& a, const Span& b) { return a.start < b.start; });
    bool apart = true;
    for (size_t i = 0; i < made && apart; ++i) {
        uint8_t local[LocalSize];
        int64_t data = spans[i].start + int64_t(LocalSize);
        if (ReadAt(source, spans[i].start, local, sizeof local) && Le32(local) == LocalSignature)
            data += Le16(local + 26) + Le16(local + 28);
        // Data said to run past the directory fails on its own.
        int64_t room = zip->centralStart > data ? zip->centralStart - data : 0;
        spans[i].end = data + (spans[i].packed < uint64_t(room) ? int64_t(spans[i].packed) : room);
        apart = i == 0 || spans[i - 1].end <= spans[i].start;
    }
    delete[] spans;
    if (!apart) *why = "two entries share their data";
    return apart;
}

// Reads the extra fields of a central record: the Unix modification time,
// a UTF-8 name.
void ReadExtra(ZipState* zip, const uint8_t* extra, size_t length, const uint8_t* name, size_t nameLength,
               EntryInfo* info) {
    for (size_t at = 0; at + 4 <= length;) {
        uint16_t id = Le16(extra + at);
        size_t n = Le16(extra + at + 2);
        const uint8_t* d = extra + at + 4;
        if (at + 4 + n > length) break;
        if (id == 0x5455 && n >= 5 && (d[0] & 1) != 0) {
            info->mtime = int32_t(Le32(d + 1));
            info->mtimeKnown = true;
        } else if (id == 0x7075 && n > 5 && d[0] == 1 &&
                   Le32(d + 1) == uint32_t(crc32(0, name, uInt(nameLength)))) {
            info->nameProblem =
                NameToUtf8(reinterpret_cast<const char*>(d + 5), n - 5, true, zip->path, sizeof zip->path);
        }
        at += 4 + n;
    }
}

const char* DataProblem(const ZipState* zip) {
    if ((zip->flags & FlagEncrypted) != 0) return "encrypted entry";
    if (zip->method == MethodStored && zip->packedSize != zip->size) return "stored sizes differ";
    return nullptr;
}

// Finds the current entry's data behind its local header.
bool StartData(ZipState* zip, const Source& source, const char** why) {
    uint8_t local[LocalSize];
    if (zip->localOffset < 0 || zip->localOffset >= zip->centralStart ||
        !ReadAt(source, zip->localOffset, local, sizeof local) || Le32(local) != LocalSignature) {
        *why = "damaged local header";
        return false;
    }
    int64_t data = zip->localOffset + int64_t(LocalSize) + Le16(local + 26) + Le16(local + 28);
    if (data > zip->centralStart || zip->packedSize > uint64_t(zip->centralStart - data)) {
        *why = "entry data runs past the end of the archive";
        return false;
    }
    if (const char* problem = DataProblem(zip)) {
        *why = problem;
        return false;
    }
    if (zip->method == MethodDeflated) {
        memset(&zip->stream, 0, sizeof zip->stream);
        if (inflateInit2(&zip->stream, -MAX_WBITS) != Z_OK) {
            *why = "out of memory";
            return false;
        }
        zip->inflating = true;
    } else if (zip->method != MethodStored) {
        *why = "unsupported compression method";
        return false;
    }
    zip->inputAt = data;
    zip->inputLeft = zip->packedSize;
    zip->started = true;
    return true;
}

long Finish(ZipState* zip, const char** why) {
    zip->finished = true;
    EndInflate(zip);
    if (zip->produced != zip->size) {
        *why = "size mismatch";
        return ReadDamaged;
    }
    if (zip->runningCrc != zip->crc) {
        *why = "CRC error";
        return ReadDamaged;
    }
    return ReadEnd;
}

} // namespace

ZipState* ZipOpen(const Source& source, const char** why) {
    ZipState* zip = new (std::nothrow) ZipState;
    if (zip == nullptr) {
        *why = "out of memory";
        return nullptr;
    }
    zip->inflating = false;
    zip->started = zip->finished = true;
    zip->central = nullptr;
    if (!FindCentralDirectory(source, zip, why)) {
        delete zip;
        return nullptr;
    }
    int64_t size = zip->centralEnd - zip->centralStart;
    if (size > 0 && size <= CentralInMemory) {
        zip->central = new (std::nothrow) uint8_t[size_t(size)];
        if (zip->central != nullptr && !ReadAt(source, zip->centralStart, zip->central, size_t(size))) {
            delete[] zip->central;
            zip->central = nullptr;
        }
    }
    if (!CheckOverlaps(zip, source, why)) {
        ZipClose(zip);
        return nullptr;
    }
    return zip;
}

int ZipNext(ZipState* zip, const Source& source, EntryInfo* info, const char** why) {
    EndInflate(zip);
    if (zip->entriesLeft == 0) return ReadEnd;
    --zip->entriesLeft;
    uint8_t c[CentralSize];
    if (zip->next + int64_t(CentralSize) > zip->centralEnd || !ReadCentral(zip, source, zip->next, c, sizeof c) ||
        Le32(c) != CentralSignature) {
        *why = "damaged ZIP directory";
        return ReadDamaged;
    }
    size_t nameLength = Le16(c + 28);
    size_t extraLength = Le16(c + 30);
    size_t commentLength = Le16(c + 32);
    int64_t recordEnd = zip->next + int64_t(CentralSize + nameLength + extraLength + commentLength);
    if (recordEnd > zip->centralEnd || nameLength + extraLength > sizeof zip->raw ||
        !ReadCentral(zip, source, zip->next + int64_t(CentralSize), zip->raw, nameLength + extraLength)) {
        *why = "damaged ZIP directory";
        return ReadDamaged;
    }
    zip->next = recordEnd;
    zip->flags = Le16(c + 8);
    zip->method = Le16(c + 10);
    zip->crc = Le32(c + 16);
    Location location = LocationOf(c, zip->raw + nameLength, extraLength);
    zip->packedSize = location.packedSize;
    zip->size = location.size;
    zip->localOffset = location.localOffset;
    zip->started = zip->finished = false;
    zip->produced = 0;
    zip->runningCrc = 0;

    *info = EntryInfo{};
    info->mtime = DosTimeToUnix(Le16(c + 14), Le16(c + 12));
    info->mtimeKnown = true;
    info->nameProblem = NameToUtf8(reinterpret_cast<const char*>(zip->raw), nameLength,
                                   (zip->flags & FlagUtf8) != 0, zip->path, sizeof zip->path);
    ReadExtra(zip, zip->raw + nameLength, extraLength, zip->raw, nameLength, info);
    info->nameProblem = EscapeControls(zip->path, sizeof zip->path, info->nameProblem);
    zip->localOffset += zip->shift;
    // Some ZIP64 writers record the size of a small stored entry 4 GiB
    // too large: its data is as long as it is packed, which the CRC checks.
    if (zip->method == MethodStored && zip->size > zip->packedSize &&
        ((zip->size - zip->packedSize) & 0xFFFFFFFFu) == 0)
        zip->size = zip->packedSize;
    info->path = zip->path;
    info->size = int64_t(zip->size);
    info->sizeKnown = true;

    uint8_t host = c[5];
    uint32_t external = Le32(c + 38);
    uint32_t unixMode = host == HostUnix ? external >> 16 : 0;
    size_t pathLength = strlen(zip->path);
    bool slash = pathLength > 0 && (zip->path[pathLength - 1] == '/' || zip->path[pathLength - 1] == '\\');
    switch (unixMode & 0170000) {
    case 0040000: info->kind = EntryKind::Directory; break;
    case 0120000: info->kind = EntryKind::Link; break;
    // 0010000, a pipe: what "cmd | zip" records for the data it read.
    case 0100000: case 0010000: case 0:
        info->kind = slash || (external & 0x10) != 0 ? EntryKind::Directory : EntryKind::File;
        break;
    default: info->kind = EntryKind::Special; break;
    }
    info->mode = (unixMode & 07777) != 0 ? unixMode & 07777 : info->kind == EntryKind::Directory ? 0755 : 0644;
    if (info->kind == EntryKind::Directory) zip->started = zip->finished = true;
    return ReadEntry;
}

long ZipRead(ZipState* zip, const Source& source, void* buffer, size_t size, const char** why) {
    if (zip->finished) return ReadEnd;
    if (!zip->started && !StartData(zip, source, why)) {
        zip->finished = true;
        EndInflate(zip);
        return ReadDamaged;
    }
    if (size > 0x40000000) size = 0x40000000;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (!zip->inflating) {
        uint64_t n = zip->inputLeft < size ? zip->inputLeft : size;
        if (n == 0) return Finish(zip, why);
        if (!ReadAt(source, zip->inputAt, out, size_t(n))) {
            zip->finished = true;
            *why = "read error";
            return ReadDamaged;
        }
        zip->inputAt += int64_t(n);
        zip->inputLeft -= n;
        zip->produced += n;
        zip->runningCrc = uint32_t(crc32(zip->runningCrc, out, uInt(n)));
        return long(n);
    }
    for (;;) {
        if (zip->stream.avail_in == 0 && zip->inputLeft > 0) {
            size_t n = zip->inputLeft < InputSize ? size_t(zip->inputLeft) : InputSize;
            if (!ReadAt(source, zip->inputAt, zip->input, n)) {
                zip->finished = true;
                EndInflate(zip);
                *why = "read error";
                return ReadDamaged;
            }
            zip->inputAt += int64_t(n);
            zip->inputLeft -= n;
            zip->stream.next_in = zip->input;
            zip->stream.avail_in = uInt(n);
        }
        zip->stream.next_out = out;
        zip->stream.avail_out = uInt(size);
        int r = inflate(&zip->stream, Z_NO_FLUSH);
        size_t made = size - zip->stream.avail_out;
        zip->produced += made;
        zip->runningCrc = uint32_t(crc32(zip->runningCrc, out, uInt(made)));
        if (zip->produced > zip->size || (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) ||
            (r == Z_BUF_ERROR && made == 0)) {
            zip->finished = true;
            EndInflate(zip);
            *why = zip->produced > zip->size ? "size mismatch"
                   : r == Z_BUF_ERROR        ? "data cut off"
                                             : "damaged compressed data";
            return ReadDamaged;
        }
        if (made > 0) {
            if (r == Z_STREAM_END) EndInflate(zip), zip->inputLeft = 0;
            return long(made);
        }
        if (r == Z_STREAM_END || !zip->inflating) return Finish(zip, why);
    }
}

ZipRecord ZipCurrentRecord(const ZipState* zip) { return {zip->localOffset, zip->crc, DataProblem(zip)}; }

void ZipClose(ZipState* zip) {
    EndInflate(zip);
    delete[] zip->central;
    delete zip;
}

} // namespace vk::arc
