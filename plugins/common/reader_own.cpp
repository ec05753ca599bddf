// The archive reader over our own ZIP and LZH readers: the choice of
// format.
#include <cstdio>
#include <new>

#include "host.h"
#include "own_reader.h"

namespace vk::arc {

// Opens a file, hands it to the ZIP or LZH reader and sends each later call to the one that the
// format chose. OpenArchive must succeed first; NextEntry then selects an entry, ReadEntryData
// reads its data in pieces, and CloseArchive releases everything. The source holds a pointer to
// the window in the same object, so a reader must not be copied or moved.
struct ArchiveReader {
    Format format;
    Source source;
    ZipState* zip;
    LzhState* lzh;
    ReadWindow window;
};

ArchiveReader* OpenArchive(const char* path, Format format, OpenFailure* failure, const char** why) {
    bool missing = false;
    FILE* file = OpenFileForReading(path, &missing);
    if (file == nullptr) {
        *failure = missing ? OpenFailure::Missing : OpenFailure::NotArchive;
        *why = missing ? path : "cannot be read";
        return nullptr;
    }
    ArchiveReader* reader = new (std::nothrow) ArchiveReader;
    if (reader != nullptr) {
        reader->format = format;
        reader->source = {file, FileLength(file), &reader->window};
        reader->zip = nullptr;
        reader->lzh = nullptr;
        reader->window.at = 0;
        reader->window.have = 0;
    }
    // CloseArchive cannot clean up here, since the reader itself may be null.
    if (reader == nullptr || reader->source.size < 0) {
        *failure = OpenFailure::NotArchive;
        *why = "not a file";
        fclose(file);
        delete reader;
        return nullptr;
    }
    // Only one state pointer is set; the other stays null, which CloseArchive relies on.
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

// For ZIP, info->path points into the reader's state and is overwritten by the next call.
int NextEntry(ArchiveReader* reader, EntryInfo* info, const char** why) {
    return reader->format == Format::Zip ? ZipNext(reader->zip, reader->source, info, why)
                                         : LzhNext(reader->lzh, reader->source, info, why);
}

// ZIP data is checked against its size and CRC only at its end, so read past the last bytes to
// learn whether they were good.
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
