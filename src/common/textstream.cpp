// Buffered file streams over the platform's file handles.
#include "common/textstream.h"

#include <cstring>

#include "platform/files.h"

namespace vk {
namespace {

constexpr uint8_t CtrlZ = 0x1A;

bool IsText(const TextStream* s) {
    return s->mode == StreamReadText || s->mode == StreamWriteText || s->mode == StreamAppendText;
}

bool IsReading(const TextStream* s) { return s->mode == StreamReadText || s->mode == StreamReadBinary; }

// Refills an emptied read buffer; false at the end of the file or on an error
// (both set the sticky end indicator).
bool Fill(TextStream* s) {
    intptr_t n = platform::ReadFile(static_cast<platform::FileHandle>(s->file), s->buffer, StreamBufferSize);
    s->pos = 0;
    s->len = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (n < 0) s->error = 1;
    if (n <= 0) s->eof = 1;
    return n > 0;
}

// The next byte as the mode delivers it, or -1 at the end. In text mode a
// CR LF pair gives LF, and a Ctrl-Z ends the file: the indicator is set and
// nothing after it is ever delivered.
int NextByte(TextStream* s) {
    if (s->eof) return -1;
    if (s->pos == s->len && !Fill(s)) return -1;
    uint8_t c = s->buffer[s->pos++];
    if (!IsText(s)) return c;
    if (c == CtrlZ) {
        s->eof = 1;
        return -1;
    }
    if (c != '\r') return c;
    // Look at the byte after the CR; the CR itself is consumed, so a refill
    // may reuse the buffer.
    if (s->pos == s->len && !Fill(s)) return '\r';
    if (s->buffer[s->pos] == '\n') {
        ++s->pos;
        return '\n';
    }
    return '\r';
}

bool Flush(TextStream* s) {
    if (s->len == 0) return true;
    bool ok = platform::WriteFile(static_cast<platform::FileHandle>(s->file), s->buffer, s->len) == 1;
    s->len = 0;
    if (!ok) s->error = 1;
    return ok;
}

bool PutByte(TextStream* s, uint8_t c) {
    if (s->len == StreamBufferSize && !Flush(s)) return false;
    s->buffer[s->len++] = c;
    return true;
}

platform::OpenFor OpenKind(StreamMode mode) {
    switch (mode) {
    case StreamWriteText:
    case StreamWriteBinary: return platform::OpenFor::Write;
    case StreamAppendText:
    case StreamAppendBinary: return platform::OpenFor::Append;
    default: return platform::OpenFor::Read;
    }
}

// How many of the n bytes at p pass through unchanged before the first one
// that ends a line or needs translating (LF always; CR and Ctrl-Z in text
// mode), so that runs of plain bytes are copied in one go.
size_t PlainRun(const uint8_t* p, size_t n, bool text, bool stopAtLf) {
    // Each byte that stops the run narrows the span the next one is looked for in.
    auto before = [p](size_t k, uint8_t c) {
        const void* at = memchr(p, c, k);
        return at ? size_t(static_cast<const uint8_t*>(at) - p) : k;
    };
    size_t k = stopAtLf ? before(n, '\n') : n;
    if (text) k = before(before(k, '\r'), CtrlZ);
    return k;
}

} // namespace

int StreamOpen(TextStream* s, const char* utf8Path, StreamMode mode) {
    s->mode = StreamClosed;
    s->file = platform::NoFile;
    s->eof = s->error = s->pendingCr = 0;
    s->pos = s->len = 0;
    if (mode == StreamClosed || utf8Path == nullptr) return 0;
    platform::FileHandle f = platform::OpenFile(utf8Path, OpenKind(mode));
    if (f == platform::NoFile) return 0;
    s->file = f;
    s->mode = mode;
    return 1;
}

size_t StreamReadLine(TextStream* s, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    if (IsReading(s)) {
        bool text = IsText(s);
        while (n + 1 < size && !s->eof) {
            if (s->pos == s->len && !Fill(s)) break;
            size_t available = s->len - s->pos;
            size_t room = size - 1 - n;
            size_t k = PlainRun(s->buffer + s->pos, available < room ? available : room, text, true);
            memcpy(out + n, s->buffer + s->pos, k);
            n += k;
            s->pos += static_cast<uint32_t>(k);
            if (n + 1 == size || s->pos == s->len) continue;
            // A text line's CR LF, both in the buffer: one LF, and the line ends.
            if (text && s->buffer[s->pos] == '\r' && s->pos + 1 < s->len && s->buffer[s->pos + 1] == '\n') {
                s->pos += 2;
                out[n++] = '\n';
                break;
            }
            // A line feed, or a byte that text mode translates.
            int c = NextByte(s);
            if (c < 0) break;
            out[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
    }
    out[n] = '\0';
    return n;
}

size_t StreamPeek(TextStream* s, const uint8_t** bytes, size_t n) {
    *bytes = s->buffer + s->pos;
    if (!IsReading(s) || s->eof) return 0;
    // Compacts the unread bytes to the front and tops the buffer up, so
    // that n bytes can be seen even right after a short read.
    if (s->len - s->pos < n) {
        memmove(s->buffer, s->buffer + s->pos, s->len - s->pos);
        s->len -= s->pos;
        s->pos = 0;
        while (s->len < n) {
            intptr_t got = platform::ReadFile(static_cast<platform::FileHandle>(s->file), s->buffer + s->len,
                                              StreamBufferSize - s->len);
            if (got <= 0) break;
            s->len += static_cast<uint32_t>(got);
        }
    }
    *bytes = s->buffer + s->pos;
    return s->len - s->pos;
}

int StreamSkipPrefix(TextStream* s, const void* prefix, size_t n) {
    const uint8_t* ahead;
    if (StreamPeek(s, &ahead, n) < n || memcmp(ahead, prefix, n) != 0) return 0;
    s->pos += static_cast<uint32_t>(n);
    return 1;
}

size_t StreamRead(TextStream* s, void* out, size_t n) {
    if (!IsReading(s)) return 0;
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    if (!IsText(s)) {
        while (got < n && !s->eof) {
            if (s->pos == s->len && !Fill(s)) break;
            size_t chunk = s->len - s->pos < n - got ? s->len - s->pos : n - got;
            memcpy(p + got, s->buffer + s->pos, chunk);
            s->pos += static_cast<uint32_t>(chunk);
            got += chunk;
        }
        return got;
    }
    while (got < n && !s->eof) {
        if (s->pos == s->len && !Fill(s)) break;
        size_t available = s->len - s->pos;
        size_t k = PlainRun(s->buffer + s->pos, available < n - got ? available : n - got, true, false);
        memcpy(p + got, s->buffer + s->pos, k);
        got += k;
        s->pos += static_cast<uint32_t>(k);
        if (got == n || s->pos == s->len) continue;
        int c = NextByte(s); // a CR or a Ctrl-Z
        if (c < 0) break;
        p[got++] = static_cast<uint8_t>(c);
    }
    return got;
}

int StreamWrite(TextStream* s, const void* data, size_t n) {
    if (!StreamIsOpen(s) || IsReading(s)) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bool text = IsText(s);
    size_t i = 0;
    while (i < n) {
        if (s->len == StreamBufferSize && !Flush(s)) return 0;
        size_t room = StreamBufferSize - s->len;
        size_t k = n - i < room ? n - i : room;
        if (text) {
            const void* lf = memchr(p + i, '\n', k);
            if (lf) k = size_t(static_cast<const uint8_t*>(lf) - (p + i));
        }
        memcpy(s->buffer + s->len, p + i, k);
        s->len += static_cast<uint32_t>(k);
        i += k;
        if (i < n && text && p[i] == '\n') {
            if (!PutByte(s, '\r') || !PutByte(s, '\n')) return 0;
            ++i;
        }
    }
    return 1;
}

int StreamClose(TextStream* s) {
    if (!StreamIsOpen(s)) return 0;
    // A failed read is already told as the end of the file; only writes count here.
    bool written = IsReading(s) || (Flush(s) && s->error == 0);
    bool ok = platform::CloseFile(static_cast<platform::FileHandle>(s->file)) == 1 && written;
    s->mode = StreamClosed;
    s->file = platform::NoFile;
    s->pos = s->len = 0;
    return ok ? 1 : 0;
}

} // namespace vk
