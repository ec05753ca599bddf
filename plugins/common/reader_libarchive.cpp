// The archive reader over libarchive, for ZIP archives (LZH archives are
// read by our own reader on every system, lzh_reader.cpp).
//
// libarchive unpacks and checks the data; what each entry is comes from the
// archive's central directory as our own ZIP reader reads it (zip_reader.cpp):
// its name (the UTF-8 flag, the Unicode Path field when its CRC holds, CP932
// or UTF-8 otherwise), its kind and its size, so that an archive gives the
// same entries, names and report lines whichever reader reads it. The two
// walks go in step: libarchive takes the entries in the order of their local
// headers, and so does the list made from the directory. Two entries whose
// bytes overlap (one local header shared, say) would throw the steps apart:
// the directory's own reading refuses such an archive as damaged, and an
// archive where libarchive finds more or fewer entries than the directory
// holds is damaged too.
#include "reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host.h"
#include "own_reader.h"

namespace vk::arc {

namespace {
constexpr size_t OpenBlockSize = 16384;
constexpr size_t MessageSize = 512;

// A message of libarchive's on one line (some end in a line feed), and in
// our own words where both readers check the same thing.
const char* ErrorText(archive* a, const char* otherwise, char* out) {
    const char* text = archive_error_string(a);
    static const struct {
        const char* theirs;
        const char* ours;
    } same[] = {
        {"ZIP uncompressed data is wrong size", "size mismatch"},
        {"ZIP bad CRC", "CRC error"},
        {"Truncated ZIP file data", "data cut off"},
        {"Unsupported ZIP compression method", "unsupported compression method"},
    };
    for (const auto& message : same)
        if (text != nullptr && strncmp(text, message.theirs, strlen(message.theirs)) == 0) text = message.ours;
    snprintf(out, MessageSize, "%s", text != nullptr && text[0] != '\0' ? text : otherwise);
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '\n' || *c == '\r' || *c == '\t') *c = ' ';
    for (size_t n = strlen(out); n > 0 && out[n - 1] == ' ';) out[--n] = '\0';
    return out;
}

struct DirectoryEntry {
    ZipRecord record;
    EntryInfo info;
    std::string path;
};

// The entries of the ZIP directory of path, in the order of their local
// headers; false with *why when there is no readable directory.
bool ReadDirectory(const char* path, std::vector<DirectoryEntry>* entries, const char** why) {
    bool missing = false;
    FILE* file = OpenFileForReading(path, &missing);
    if (file == nullptr) {
        *why = "cannot be read";
        return false;
    }
    ReadWindow* window = new (std::nothrow) ReadWindow{};
    Source source{file, FileLength(file), window};
    ZipState* zip = source.size >= 0 ? ZipOpen(source, why) : nullptr;
    if (source.size < 0) *why = "not a file";
    bool ok = zip != nullptr;
    for (EntryInfo info{}; ok;) {
        int r = ZipNext(zip, source, &info, why);
        if (r == ReadEnd) break;
        if (r == ReadDamaged) {
            ok = false;
            break;
        }
        entries->push_back({ZipCurrentRecord(zip), info, info.path});
    }
    if (zip != nullptr) ZipClose(zip);
    delete window;
    fclose(file);
    std::stable_sort(entries->begin(), entries->end(),
                     [](const DirectoryEntry& a, const DirectoryEntry& b) {
                         return a.record.localOffset < b.record.localOffset;
                     });
    return ok;
}
} // namespace

struct ArchiveReader {
    archive* a;
    // libarchive's own conversions run under a UTF-8 locale of this
    // thread alone, so the host program's own locale is left as it is.
    locale_t utf8;
    locale_t previous;
    std::vector<DirectoryEntry> entries;
    size_t next;                // of entries
    const DirectoryEntry* current;
    uint64_t produced;          // bytes of the current entry's data so far
    uint32_t crc;               // of them, for a link's
    // libarchive reads a link's target with its header: it is the data.
    std::string link;
    bool headerFailed;          // libarchive could not take the current entry's header
    char message[MessageSize];
};

ArchiveReader* OpenArchive(const char* path, Format format, OpenFailure* failure, const char** why) {
    if (format != Format::Zip || access(path, F_OK) != 0) {
        *failure = format != Format::Zip ? OpenFailure::NotArchive : OpenFailure::Missing;
        *why = format != Format::Zip ? "not a ZIP archive" : path;
        return nullptr;
    }
    ArchiveReader* reader = new (std::nothrow) ArchiveReader{};
    if (reader == nullptr) {
        *failure = OpenFailure::Missing;
        *why = "out of memory";
        return nullptr;
    }
    reader->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    reader->previous = reader->utf8 != locale_t(0) ? uselocale(reader->utf8) : locale_t(0);
    reader->a = archive_read_new();
    archive_read_support_format_zip(reader->a);
    static thread_local char text[MessageSize];
    if (!ReadDirectory(path, &reader->entries, why)) {
        *failure = OpenFailure::NotArchive;
        CloseArchive(reader);
        return nullptr;
    }
    if (archive_read_open_filename(reader->a, path, OpenBlockSize) != ARCHIVE_OK) {
        *failure = OpenFailure::NotArchive;
        *why = ErrorText(reader->a, path, text);
        CloseArchive(reader);
        return nullptr;
    }
    *failure = OpenFailure::None;
    return reader;
}

int NextEntry(ArchiveReader* reader, EntryInfo* info, const char** why) {
    archive_entry* entry = nullptr;
    reader->current = nullptr;
    int r = archive_read_next_header(reader->a, &entry);
    bool more = reader->next < reader->entries.size();
    if (r == ARCHIVE_EOF && !more) return ReadEnd;
    if (r == ARCHIVE_FATAL) {
        *why = ErrorText(reader->a, "unreadable header", reader->message);
        return ReadDamaged;
    }
    const DirectoryEntry* d = more ? &reader->entries[reader->next++] : nullptr;
    if (d == nullptr || r == ARCHIVE_EOF) {
        *why = "the entries do not match the ZIP directory";
        return ReadDamaged;
    }
    // A header libarchive cannot take (a link whose target is packed by a
    // method it lacks) leaves that entry unreadable, not the archive.
    reader->headerFailed = r == ARCHIVE_FAILED;
    if (reader->headerFailed) ErrorText(reader->a, "unreadable entry", reader->message);
    reader->current = d;
    reader->produced = 0;
    reader->crc = 0;
    bool link = d->info.kind == EntryKind::Link && !reader->headerFailed;
    const char* target = link ? archive_entry_symlink(entry) : nullptr;
    reader->link = target != nullptr ? target : "";
    *info = d->info;
    info->path = d->path.c_str();
    return ReadEntry;
}

long ReadEntryData(ArchiveReader* reader, void* buffer, size_t size, const char** why) {
    const DirectoryEntry* d = reader->current;
    if (d == nullptr || d->info.kind == EntryKind::Directory) return ReadEnd;
    if (reader->headerFailed || d->record.dataProblem != nullptr) {
        *why = reader->headerFailed ? reader->message : d->record.dataProblem;
        return ReadDamaged;
    }
    la_ssize_t n = 0;
    if (d->info.kind == EntryKind::Link) {
        size_t left = reader->link.size() - size_t(reader->produced);
        n = la_ssize_t(left < size ? left : size);
        memcpy(buffer, reader->link.data() + reader->produced, size_t(n));
        reader->crc = uint32_t(crc32(reader->crc, static_cast<const Bytef*>(buffer), uInt(n)));
        if (n == 0 && reader->produced == uint64_t(d->info.size) && reader->crc != d->record.crc) {
            *why = "CRC error";
            return ReadDamaged;
        }
    } else {
        n = archive_read_data(reader->a, buffer, size);
    }
    if (n < 0) {
        *why = ErrorText(reader->a, "damaged data", reader->message);
        return ReadDamaged;
    }
    reader->produced += uint64_t(n);
    if (reader->produced > uint64_t(d->info.size)) {
        *why = "size mismatch";
        return ReadDamaged;
    }
    if (n == 0 && reader->produced != uint64_t(d->info.size)) {
        *why = "size mismatch";
        return ReadDamaged;
    }
    return long(n);
}

void CloseArchive(ArchiveReader* reader) {
    archive_read_free(reader->a);
    if (reader->utf8 != locale_t(0)) {
        uselocale(reader->previous);
        freelocale(reader->utf8);
    }
    delete reader;
}

} // namespace vk::arc
