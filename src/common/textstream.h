// Buffered file streams, in text mode or untranslated.
//
// One small stream layer serves the script loader, the two file channels,
// the scratch streams of the file-system commands and the @getdir listing,
// the same on every platform:
//
//   text mode, reading   a CR LF pair reads as one LF; a lone CR stays;
//                        a Ctrl-Z byte (0x1A) ends the file for good
//   text mode, writing   each LF is written as CR LF
//   untranslated         bytes pass unchanged both ways
//
// A stream lives inside the WorkArea (or on the caller's stack) with its
// buffer; opening allocates nothing. Paths are UTF-8, as the platform layer
// takes them; callers convert the script's texts first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk {

constexpr size_t StreamBufferSize = 16384;

enum StreamMode : uint16_t {
    StreamClosed = 0,
    StreamReadText,    // "rt"
    StreamWriteText,   // "wt": created, or emptied when it exists
    StreamAppendText,  // "at": created when missing, written at its end
    StreamReadBinary,  // "rb"
    StreamWriteBinary, // "wb"
    StreamAppendBinary // "ab"
};

struct TextStream {
    intptr_t file;       // platform file handle; meaningful while mode != StreamClosed
    uint16_t mode;       // StreamMode
    uint16_t eof;        // end-of-file indicator (reading), sticky
    uint16_t error;      // a read or write failed since opening
    uint16_t pendingCr;  // text read: a CR held back to see whether LF follows
    uint32_t pos;        // next byte of buffer to read
    uint32_t len;        // bytes in buffer (reading) or waiting to be written
    uint8_t buffer[StreamBufferSize];
};

// Opens the path in the mode; 1 on success, 0 on failure (the stream stays closed).
int StreamOpen(TextStream* s, const char* utf8Path, StreamMode mode);

// True while the stream holds an open file.
inline bool StreamIsOpen(const TextStream* s) { return s->mode != StreamClosed; }

// Reads one line as fgets does: at most size - 1 bytes, ending after the
// first LF, then a NUL. Returns the number of bytes stored, 0 when nothing
// could be read (the end of the file or an error; eof is then set).
size_t StreamReadLine(TextStream* s, char* out, size_t size);

// When the next n bytes to read (n at most a few) are exactly prefix, they
// are consumed and 1 is returned; otherwise nothing is consumed and 0 is
// returned. Meant for the start of a file, such as skipping a byte-order mark.
int StreamSkipPrefix(TextStream* s, const void* prefix, size_t n);

// Makes the next n bytes to read (n at most a few) visible at *bytes
// without consuming them, as far as the file holds them, untranslated;
// returns how many bytes are visible there (0 at the end).
size_t StreamPeek(TextStream* s, const uint8_t** bytes, size_t n);

// Reads up to n bytes; returns how many (0 at the end or on error).
size_t StreamRead(TextStream* s, void* out, size_t n);

// Writes n bytes (translated in text mode); returns 1 when all were accepted.
int StreamWrite(TextStream* s, const void* data, size_t n);

// Flushes and closes; returns 1 when every write and the close succeeded.
// Closing a closed stream returns 0 and does nothing.
int StreamClose(TextStream* s);

} // namespace vk
