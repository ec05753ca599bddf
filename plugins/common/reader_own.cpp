// The archive reader over our own ZIP and LZH readers: the archive file,
// entry names, MS-DOS times, and the choice of format.
#include <cstring>
#include <ctime>
#include <new>

#include "host.h"
#include "own_reader.h"

namespace vk::arc {

struct ArchiveReader {
    Format format;
    Source source;
    ZipState* zip;
    LzhState* lzh;
};

bool ReadAt(const Source& source, int64_t offset, void* out, size_t n) {
    if (offset < 0 || offset > source.size || int64_t(n) > source.size - offset) return false;
    if (n == 0) return true;
    return SeekFile(source.file, offset) && fread(out, 1, n, source.file) == n;
}

namespace {
bool IsUtf8(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n;) {
        uint8_t c = p[i];
        size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}
} // namespace

void NameToUtf8(const char* name, size_t length, bool markedUtf8, char* out, size_t size) {
    if (size == 0) return;
    if (markedUtf8 && IsUtf8(reinterpret_cast<const uint8_t*>(name), length) && length < size) {
        memcpy(out, name, length);
        out[length] = '\0';
        return;
    }
    if (Cp932ToUtf8(name, length, out, size)) return;
    size_t n = length < size ? length : size - 1;
    memcpy(out, name, n);
    out[n] = '\0';
}

int64_t DosTimeToUnix(uint16_t date, uint16_t time) {
    struct tm when {};
    when.tm_year = (date >> 9) + 80;
    when.tm_mon = ((date >> 5) & 15) - 1;
    when.tm_mday = date & 31;
    when.tm_hour = time >> 11;
    when.tm_min = (time >> 5) & 63;
    when.tm_sec = (time & 31) * 2;
    when.tm_isdst = -1;
    if (when.tm_mon < 0 || when.tm_mon > 11 || when.tm_mday == 0 || when.tm_hour > 23 || when.tm_min > 59)
        return 0;
    time_t t = mktime(&when);
    return t == time_t(-1) ? 0 : int64_t(t);
}

ArchiveReader* OpenArchive(const char* path, Format format, OpenFailure* failure, const char** why) {
    bool missing = false;
    FILE* file = OpenFileForReading(path, &missing);
    if (file == nullptr) {
        *failure = missing ? OpenFailure::Missing : OpenFailure::NotArchive;
        *why = missing ? path : "cannot be read";
        return nullptr;
    }
    ArchiveReader* reader = new (std::nothrow) ArchiveReader{format, {file, FileLength(file)}, nullptr, nullptr};
    if (reader == nullptr || reader->source.size < 0) {
        *failure = OpenFailure::NotArchive;
        *why = "not a file";
        fclose(file);
        delete reader;
        return nullptr;
    }
    bool opened = format == Format::Zip ? (reader->zip = ZipOpen(reader->source, why)) != nullptr
                                        : (reader->lzh = LzhOpen(reader->source, why)) != nullptr;
    if (!opened) {
        *failure = OpenFailure::NotArchive;
        CloseArchive(reader);
        return nullptr;
    }
    *failure = OpenFailure::None;
    return reader;
}

int NextEntry(ArchiveReader* reader, EntryInfo* info, const char** why) {
    return reader->format == Format::Zip ? ZipNext(reader->zip, reader->source, info, why)
                                         : LzhNext(reader->lzh, reader->source, info, why);
}

long ReadEntryData(ArchiveReader* reader, void* buffer, size_t size, const char** why) {
    return reader->format == Format::Zip ? ZipRead(reader->zip, reader->source, buffer, size, why)
                                         : LzhRead(reader->lzh, reader->source, buffer, size, why);
}

void CloseArchive(ArchiveReader* reader) {
    if (reader->zip != nullptr) ZipClose(reader->zip);
    if (reader->lzh != nullptr) LzhClose(reader->lzh);
    fclose(reader->source.file);
    delete reader;
}

} // namespace vk::arc
