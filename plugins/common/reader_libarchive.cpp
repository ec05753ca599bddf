// The archive reader over libarchive.
#include "reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace vk::arc {

namespace {
constexpr size_t OpenBlockSize = 16384;

const char* ErrorText(archive* a, const char* otherwise) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : otherwise;
}
} // namespace

struct ArchiveReader {
    archive* a;
    // Entry names come out as UTF-8 whatever the host's locale: the
    // conversions run under a UTF-8 locale of this thread alone, so the
    // host program's own locale is left as it is.
    locale_t utf8;
    locale_t previous;
};

ArchiveReader* OpenArchive(const char* path, Format format, OpenFailure* failure, const char** why) {
    ArchiveReader* reader = new (std::nothrow) ArchiveReader{};
    if (reader == nullptr) {
        *failure = OpenFailure::Missing;
        *why = "out of memory";
        return nullptr;
    }
    reader->utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    reader->previous = reader->utf8 != locale_t(0) ? uselocale(reader->utf8) : locale_t(0);
    reader->a = archive_read_new();
    if (format == Format::Lha) {
        archive_read_support_format_lha(reader->a);
        archive_read_set_options(reader->a, "lha:hdrcharset=CP932");
    } else {
        archive_read_support_format_zip(reader->a);
        archive_read_set_options(reader->a, "zip:hdrcharset=CP932");
    }
    if (archive_read_open_filename(reader->a, path, OpenBlockSize) != ARCHIVE_OK) {
        bool missing = access(path, F_OK) != 0;
        *failure = missing ? OpenFailure::Missing : OpenFailure::NotArchive;
        static thread_local char text[512];
        snprintf(text, sizeof text, "%s", ErrorText(reader->a, path));
        *why = text;
        CloseArchive(reader);
        return nullptr;
    }
    *failure = OpenFailure::None;
    return reader;
}

int NextEntry(ArchiveReader* reader, EntryInfo* info, const char** why) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader->a, &entry);
    if (r == ARCHIVE_EOF) return ReadEnd;
    if (r < ARCHIVE_WARN) {
        *why = ErrorText(reader->a, "unreadable header");
        return ReadDamaged;
    }
    info->path = archive_entry_pathname_utf8(entry);
    if (info->path == nullptr) info->path = archive_entry_pathname(entry);
    mode_t type = archive_entry_filetype(entry);
    bool hardlink = archive_entry_hardlink(entry) != nullptr;
    info->kind = type == AE_IFDIR ? EntryKind::Directory
                 : type == AE_IFLNK || hardlink ? EntryKind::Link
                 : type == AE_IFREG ? EntryKind::File
                                    : EntryKind::Special;
    info->sizeKnown = archive_entry_size_is_set(entry) != 0;
    info->size = info->sizeKnown ? int64_t(archive_entry_size(entry)) : 0;
    info->mtimeKnown = archive_entry_mtime_is_set(entry) != 0;
    info->mtime = int64_t(archive_entry_mtime(entry));
    info->mode = uint32_t(archive_entry_perm(entry));
    if (info->path == nullptr) {
        *why = "unreadable name";
        info->path = "";
    }
    return ReadEntry;
}

long ReadEntryData(ArchiveReader* reader, void* buffer, size_t size, const char** why) {
    la_ssize_t n = archive_read_data(reader->a, buffer, size);
    if (n < 0) {
        *why = ErrorText(reader->a, "damaged data");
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
