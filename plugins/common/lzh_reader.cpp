// Reading LZH archives: headers of levels 0, 1, 2 and 3 with their extended
// headers, and the methods -lh0- (stored), -lhd- (a directory) and -lh5-,
// -lh6-, -lh7- (LZSS over a sliding dictionary of 8, 32 or 64 KiB, coded
// in blocks with static Huffman tables), checked against the CRC-16.
//
// The compressed stream is read MSB first. Each block starts with its
// count of codes (16 bits), then three tables of code lengths: the lengths
// of the code-length code (up to 19 symbols), the literal/length code (510
// symbols: bytes 0..255, then match lengths 3..256), and the position code
// (one symbol per bit length of the distance). A table of one symbol is
// sent as that symbol alone and decodes without reading a bit. Codes are
// canonical: shorter codes first, symbols in order within a length.
//
// Everything is bounded: a header is read within the file and its own
// stated size, no table may be over-subscribed, the decoder never reads
// past the entry's packed data and never writes more than its size.
#include <cstdio>
#include <cstring>
#include <new>

#include "own_reader.h"

namespace vk::arc {

namespace {
constexpr size_t InputSize = 16384;
constexpr int MaxCodeBits = 16;
constexpr int LiteralSymbols = 510;     // 256 bytes + match lengths 3..256
constexpr int LengthSymbols = 19;       // symbols of the code-length code
constexpr int MaxPositionSymbols = 17;  // -lh7-: distances below 64 KiB
constexpr int MatchMinimum = 3;
constexpr size_t MaxHeaderSize = 65536;

enum class Method : uint8_t { Stored, Directory, Lh5, Lh6, Lh7, Other };

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Huffman {
    uint16_t count[MaxCodeBits + 1];
    uint16_t symbol[LiteralSymbols];
    int single;                         // >= 0: the only symbol, read with no bit
};

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
    static const auto table = [] {
        struct { uint16_t v[256]; } t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            t.v[i] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i) crc = uint16_t(table.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}
} // namespace

struct LzhState {
    int64_t next;               // offset of the next header

    // The current entry.
    char path[EntryPathSize];
    Method method;
    int64_t dataAt;
    uint64_t packedSize;
    uint64_t size;
    uint16_t crc;
    uint16_t runningCrc;
    uint64_t produced;
    bool finished;

    // The compressed stream of the current entry.
    int64_t inputAt;
    uint64_t inputLeft;
    uint8_t input[InputSize];
    size_t inputUsed, inputHave;
    uint32_t bits;              // bit buffer, next bits at the top
    int bitCount;
    bool overrun;               // a read past the packed data

    // The decoder.
    int dictionaryBits;
    int positionSymbols;
    int positionCountBits;
    uint32_t blockLeft;         // codes left in the block
    Huffman lengthCode, literalCode, positionCode;
    uint32_t copyLeft;          // bytes of a match still to copy
    uint32_t copyFrom;
    uint32_t windowAt;
    uint8_t window[1u << 16];
    uint8_t header[MaxHeaderSize];
    char rawName[MaxHeaderSize];
};

namespace {

// -- The bit stream ------------------------------------------------------

int NextByte(LzhState* s, const Source& source) {
    if (s->inputUsed == s->inputHave) {
        if (s->inputLeft == 0) {
            s->overrun = true;
            return 0;
        }
        size_t n = s->inputLeft < InputSize ? size_t(s->inputLeft) : InputSize;
        if (!ReadAt(source, s->inputAt, s->input, n)) {
            s->overrun = true;
            s->inputLeft = 0;
            return 0;
        }
        s->inputAt += int64_t(n);
        s->inputLeft -= n;
        s->inputUsed = 0;
        s->inputHave = n;
    }
    return s->input[s->inputUsed++];
}

// The next n bits (n <= 16), MSB first; zeros past the end (with overrun set).
unsigned GetBits(LzhState* s, const Source& source, int n) {
    if (n == 0) return 0;
    while (s->bitCount < n) {
        s->bits |= uint32_t(NextByte(s, source)) << (24 - s->bitCount);
        s->bitCount += 8;
    }
    unsigned v = s->bits >> (32 - n);
    s->bits <<= n;
    s->bitCount -= n;
    return v;
}

// Builds the code from lengths[0..n); false when the lengths over-subscribe
// it (an incomplete code is caught when a missing code is read).
bool BuildCode(Huffman* h, const uint8_t* lengths, int n) {
    memset(h->count, 0, sizeof h->count);
    h->single = -1;
    for (int i = 0; i < n; ++i) ++h->count[lengths[i]];
    int left = 1;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;
    }
    uint16_t offset[MaxCodeBits + 2];
    offset[1] = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) offset[len + 1] = uint16_t(offset[len] + h->count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) h->symbol[offset[lengths[i]]++] = uint16_t(i);
    return true;
}

void SingleCode(Huffman* h, int symbol) {
    memset(h->count, 0, sizeof h->count);
    h->single = symbol;
}

// One symbol of code h; -1 when the bits are no code of it.
int Decode(LzhState* s, const Source& source, const Huffman& h) {
    if (h.single >= 0) return h.single;
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        code |= int(GetBits(s, source, 1));
        int count = h.count[len];
        if (code - first < count) return h.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// The lengths of the code-length code or of the position code: n in
// countBits, each length in 3 bits, 7 and over extended by a run of 1 bits.
// After the third length of the code-length code, 2 bits give a run of zeros.
bool ReadSmallCode(LzhState* s, const Source& source, Huffman* h, int symbols, int countBits, int special) {
    int n = int(GetBits(s, source, countBits));
    if (n == 0) {
        int only = int(GetBits(s, source, countBits));
        if (only >= symbols) return false;
        SingleCode(h, only);
        return true;
    }
    if (n > symbols) return false;
    uint8_t lengths[LengthSymbols + MaxPositionSymbols] = {};
    for (int i = 0; i < n;) {
        int len = int(GetBits(s, source, 3));
        if (len == 7) {
            while (GetBits(s, source, 1) == 1) {
                if (++len > MaxCodeBits || s->overrun) return false;
            }
        }
        lengths[i++] = uint8_t(len);
        if (i == special) {
            for (int zeros = int(GetBits(s, source, 2)); zeros > 0 && i < n; --zeros) lengths[i++] = 0;
        }
    }
    return BuildCode(h, lengths, symbols);
}

// The lengths of the literal/length code, coded with the code-length code:
// 0 one zero, 1 a run of 3..18 zeros, 2 a run of 20..531, k > 2 length k - 2.
bool ReadLiteralCode(LzhState* s, const Source& source) {
    int n = int(GetBits(s, source, 9));
    if (n == 0) {
        int only = int(GetBits(s, source, 9));
        if (only >= LiteralSymbols) return false;
        SingleCode(&s->literalCode, only);
        return true;
    }
    if (n > LiteralSymbols) return false;
    uint8_t lengths[LiteralSymbols] = {};
    for (int i = 0; i < n;) {
        int c = Decode(s, source, s->lengthCode);
        if (c < 0 || s->overrun) return false;
        if (c > 2) {
            lengths[i++] = uint8_t(c - 2);
            continue;
        }
        int zeros = c == 0 ? 1 : c == 1 ? int(GetBits(s, source, 4)) + 3 : int(GetBits(s, source, 9)) + 20;
        if (zeros > LiteralSymbols - i) return false;
        i += zeros;
    }
    return BuildCode(&s->literalCode, lengths, LiteralSymbols);
}

bool StartBlock(LzhState* s, const Source& source) {
    s->blockLeft = GetBits(s, source, 16);
    return s->blockLeft > 0 && ReadSmallCode(s, source, &s->lengthCode, LengthSymbols, 5, 3) &&
           ReadLiteralCode(s, source) &&
           ReadSmallCode(s, source, &s->positionCode, s->positionSymbols, s->positionCountBits, -1) && !s->overrun;
}

// Decodes up to size bytes into out; the count, or -1 when the data is damaged.
long Inflate(LzhState* s, const Source& source, uint8_t* out, size_t size, const char** why) {
    uint32_t mask = (1u << s->dictionaryBits) - 1;
    size_t made = 0;
    uint64_t left = s->size - s->produced;
    if (size > left) size = size_t(left);
    while (made < size) {
        if (s->copyLeft > 0) {
            uint8_t c = s->window[s->copyFrom++ & mask];
            s->window[s->windowAt++ & mask] = c;
            out[made++] = c;
            --s->copyLeft;
            continue;
        }
        if (s->blockLeft == 0 && !StartBlock(s, source)) {
            *why = s->overrun ? "data cut off" : "damaged Huffman table";
            return ReadDamaged;
        }
        --s->blockLeft;
        int c = Decode(s, source, s->literalCode);
        if (c < 0) {
            *why = "damaged compressed data";
            return ReadDamaged;
        }
        if (c < 256) {
            s->window[s->windowAt++ & mask] = uint8_t(c);
            out[made++] = uint8_t(c);
        } else {
            int p = Decode(s, source, s->positionCode);
            if (p < 0) {
                *why = "damaged compressed data";
                return ReadDamaged;
            }
            uint32_t distance = p == 0 ? 0 : (1u << (p - 1)) + GetBits(s, source, p - 1);
            s->copyLeft = uint32_t(c - 256 + MatchMinimum);
            s->copyFrom = s->windowAt - distance - 1;
        }
        if (s->overrun) {
            *why = "data cut off";
            return ReadDamaged;
        }
    }
    return long(made);
}

// -- Headers ---------------------------------------------------------------

Method MethodOf(const uint8_t* id) {
    if (id[0] != '-' || id[1] != 'l' || id[4] != '-') return Method::Other;
    if (id[2] == 'h') {
        switch (id[3]) {
        case '0': return Method::Stored;
        case 'd': return Method::Directory;
        case '5': return Method::Lh5;
        case '6': return Method::Lh6;
        case '7': return Method::Lh7;
        default: break;
        }
    }
    return Method::Other;
}

bool LooksLikeMethod(const uint8_t* id) { return id[0] == '-' && id[1] == 'l' && id[4] == '-'; }

struct Parsed {
    size_t headerCrcAt;         // offset of the header's own CRC-16 in header, 0: none
    size_t nameLength;          // in rawName
    // In header: the directory name (0xFF between components), and the
    // name and directory in UTF-16 (0xFFFF between components).
    const uint8_t* directory;
    size_t directoryLength;
    const uint8_t* wideName;
    size_t wideNameLength;
    const uint8_t* wideDirectory;
    size_t wideDirectoryLength;
    bool unixTime;
    bool fileTime;
    int64_t mtime;
    uint32_t mode;
    bool haveMode;
    bool directoryAttribute;
};

// Reads the extended headers in header[at..end): each is a type byte, its
// data, and the size of the next one (sizeBytes: 2, or 4 in a level-3
// header; 0 ends the chain). Returns the bytes they took, or -1 when they
// do not fit.
long ReadExtended(LzhState* s, size_t at, size_t end, size_t firstSize, Parsed* p, size_t sizeBytes = 2) {
    size_t total = 0;
    for (size_t size = firstSize; size != 0;) {
        if (size < 1 + sizeBytes || size > end || at > end - size) return -1;
        const uint8_t* h = s->header + at;
        size_t n = size - 1 - sizeBytes;
        switch (h[0]) {
        case 0x00:  // the CRC-16 of the whole header, taken with these bytes 0
            if (n >= 2) p->headerCrcAt = at + 1;
            break;
        case 0x01:  // file name
            if (n > 0) {
                memcpy(s->rawName, h + 1, n);
                p->nameLength = n;
            }
            break;
        case 0x02:  // directory name, components ended by 0xFF
            p->directory = h + 1;
            p->directoryLength = n;
            break;
        case 0x44:  // file name in UTF-16
            p->wideName = h + 1;
            p->wideNameLength = n;
            break;
        case 0x45:  // directory name in UTF-16, components ended by 0xFFFF
            p->wideDirectory = h + 1;
            p->wideDirectoryLength = n;
            break;
        case 0x41:  // Windows times: creation, modification, access
            if (n >= 24) {
                uint64_t ticks = Le64(h + 9);
                p->mtime = int64_t(ticks / 10000000u) - 11644473600LL;
                p->fileTime = true;
            }
            break;
        case 0x50:  // Unix mode
            if (n >= 2) {
                p->mode = Le16(h + 1);
                p->haveMode = true;
            }
            break;
        case 0x54:  // Unix modification time
            if (n >= 4 && !p->fileTime) {
                p->mtime = int32_t(Le32(h + 1));
                p->unixTime = true;
            }
            break;
        default: break;
        }
        total += size;
        at += size;
        size = sizeBytes == 4 ? Le32(h + size - 4) : Le16(h + size - 2);
    }
    return long(total);
}

// UTF-16LE text appended to out at *used as UTF-8, U+FFFF as '/'. Null,
// or the problem: NameNotUtf16 for a unit that is no character (shown as
// <XXXX>) or a text that does not fit, NameHasControl for a NUL before
// the last character (shown as <00>); NULs at the end only end the text.
const char* AppendUtf16(const uint8_t* p, size_t n, char* out, size_t size, size_t* used) {
    const char* problem = nullptr;
    size_t end = n & ~size_t(1);
    while (end >= 2 && Le16(p + end - 2) == 0) end -= 2;
    out[*used] = '\0';
    for (size_t i = 0; i + 1 < end; i += 2) {
        uint32_t c = Le16(p + i);
        uint32_t low = i + 3 < end ? Le16(p + i + 2) : 0;
        if (c >= 0xD800 && c < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if ((c >= 0xD800 && c < 0xE000) || c == 0) {
            char escape[8];
            snprintf(escape, sizeof escape, c == 0 ? "<00>" : "<%04X>", unsigned(c));
            AppendEscape(escape, out, size, used);
            if (problem == nullptr || c != 0) problem = c == 0 ? NameHasControl : NameNotUtf16;
            continue;
        }
        if (c == 0xFFFF) c = '/';
        size_t k = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (*used + k >= size) return NameNotUtf16;
        static const uint8_t lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        out[*used] = char(lead[k] | (c >> (6 * (k - 1))));
        for (size_t b = 1; b < k; ++b) out[*used + b] = char(0x80 | ((c >> (6 * (k - 1 - b))) & 0x3F));
        *used += k;
        out[*used] = '\0';
    }
    return problem;
}

// Bytes of a name in the archive's own encoding (0xFF between components)
// appended to out at *used as UTF-8; null, or why they cannot be read.
const char* AppendName(char* raw, size_t n, char* out, size_t size, size_t* used) {
    for (size_t i = 0; i < n; ++i)
        if (uint8_t(raw[i]) == 0xFF) raw[i] = '/';
    const char* problem = NameToUtf8(raw, n, false, out + *used, size - *used);
    *used += strlen(out + *used);
    return problem;
}

// The entry's path as UTF-8 into s->path, from the UTF-16 names where the
// header has them, else from the names in the archive's encoding. Null,
// or the first problem of its parts.
const char* ComposePath(LzhState* s, const Parsed& p) {
    size_t used = 0;
    const char* problem = nullptr;
    s->path[0] = '\0';
    if (p.wideDirectoryLength > 0) {
        problem = AppendUtf16(p.wideDirectory, p.wideDirectoryLength, s->path, sizeof s->path, &used);
    } else if (p.directoryLength > 0) {
        char* raw = s->rawName + p.nameLength;  // after the name, in the same buffer
        memcpy(raw, p.directory, p.directoryLength);
        problem = AppendName(raw, p.directoryLength, s->path, sizeof s->path, &used);
    }
    if (used > 0 && s->path[used - 1] != '/' && used + 1 < sizeof s->path) {
        s->path[used++] = '/';
        s->path[used] = '\0';
    }
    const char* last = p.wideNameLength > 0
                           ? AppendUtf16(p.wideName, p.wideNameLength, s->path, sizeof s->path, &used)
                           : AppendName(s->rawName, p.nameLength, s->path, sizeof s->path, &used);
    return problem != nullptr ? problem : last;
}

// Reads the header at s->next. ReadEntry, ReadEnd, or ReadDamaged.
int ReadHeader(LzhState* s, const Source& source, EntryInfo* info, const char** why) {
    *why = "damaged header";
    uint8_t* h = s->header;
    if (s->next >= source.size) return ReadEnd;
    if (!ReadAt(source, s->next, h, 1)) return ReadDamaged;
    if (h[0] == 0) return ReadEnd;
    if (!ReadAt(source, s->next, h, 22)) {
        *why = "header cut off";
        return ReadDamaged;
    }
    if (!LooksLikeMethod(h + 2)) return ReadDamaged;
    int level = h[20];
    Parsed p{};
    size_t headerSize = 0;      // bytes from s->next to the data
    uint64_t packed = Le32(h + 7);
    uint16_t crc = 0;
    bool dosTime = true;
    if (level == 0 || level == 1) {
        size_t baseSize = size_t(h[0]) + 2;
        if (!ReadAt(source, s->next, h, baseSize)) {
            *why = "header cut off";
            return ReadDamaged;
        }
        uint8_t sum = 0;
        for (size_t i = 2; i < baseSize; ++i) sum = uint8_t(sum + h[i]);
        if (sum != h[1]) {
            *why = "header checksum error";
            return ReadDamaged;
        }
        size_t nameLength = h[21];
        // name, CRC-16, and on level 1 the system's id and the size of
        // the first extended header
        if (22 + nameLength + (level == 1 ? 5u : 2u) > baseSize) return ReadDamaged;
        memcpy(s->rawName, h + 22, nameLength);
        p.nameLength = nameLength;
        crc = Le16(h + 22 + nameLength);
        headerSize = baseSize;
        if (level == 1) {
            // Extended headers follow the base header; the packed size
            // counts them.
            size_t at = baseSize;
            size_t size = Le16(h + baseSize - 2);
            while (size != 0) {
                if (headerSize + size > MaxHeaderSize || size < 3 ||
                    !ReadAt(source, s->next + int64_t(at), h + at, size)) {
                    *why = "header cut off";
                    return ReadDamaged;
                }
                headerSize += size;
                at += size;
                size = Le16(h + at - 2);
            }
            size_t extended = headerSize - baseSize;
            if (ReadExtended(s, baseSize, headerSize, Le16(h + baseSize - 2), &p) < 0 || packed < extended)
                return ReadDamaged;
            packed -= extended;
        } else if (baseSize >= 22 + nameLength + 2 + 12 && h[24 + nameLength] == 'U') {
            // A level-0 Unix extension: its modification time and mode.
            const uint8_t* u = h + 24 + nameLength;
            p.mtime = int32_t(Le32(u + 2));
            p.unixTime = true;
            p.mode = Le16(u + 6);
            p.haveMode = true;
        }
        p.directoryAttribute = (h[19] & 0x10) != 0;
    } else if (level == 2 || level == 3) {
        // Level 2: the header's size in its first 2 bytes, the size of the
        // first extended header at 24. Level 3: a 4 (the width of its size
        // fields) first, the header's size at 24 and the first extended
        // header's at 28, in 4 bytes each.
        size_t fixed = level == 2 ? 26 : 32;
        if (!ReadAt(source, s->next, h, fixed) || (level == 3 && Le16(h) != 4)) {
            *why = "header cut off";
            return ReadDamaged;
        }
        headerSize = level == 2 ? Le16(h) : Le32(h + 24);
        // LHa for OS-9/68k ('K') records its level-2 headers 2 bytes short.
        if (level == 2 && h[23] == 'K') headerSize += 2;
        if (headerSize < fixed || headerSize > MaxHeaderSize || !ReadAt(source, s->next, h, headerSize)) {
            *why = "header cut off";
            return ReadDamaged;
        }
        crc = Le16(h + 21);
        p.mtime = int32_t(Le32(h + 15));
        p.unixTime = true;
        dosTime = false;
        size_t firstSize = level == 2 ? Le16(h + 24) : Le32(h + 28);
        if (ReadExtended(s, fixed, headerSize, firstSize, &p, level == 2 ? 2 : 4) < 0) return ReadDamaged;
        if (p.headerCrcAt != 0) {
            uint16_t recorded = Le16(h + p.headerCrcAt);
            h[p.headerCrcAt] = h[p.headerCrcAt + 1] = 0;
            if (Crc16(0, h, headerSize) != recorded) {
                *why = "header CRC error";
                return ReadDamaged;
            }
        }
    } else {
        *why = "unsupported header level";
        return ReadDamaged;
    }
    s->dataAt = s->next + int64_t(headerSize);
    if (s->dataAt > source.size || packed > uint64_t(source.size - s->dataAt)) {
        *why = "entry data runs past the end of the archive";
        return ReadDamaged;
    }
    s->next = s->dataAt + int64_t(packed);
    s->method = MethodOf(h + 2);
    s->packedSize = packed;
    s->size = Le32(h + 11);
    s->crc = crc;

    // Level 0 and 1 names hold their directories with '\' or 0xFF
    // between components (a '\' may also be the second byte of a CP932
    // character, so it is taken as a separator only after conversion).
    const char* problem = ComposePath(s, p);
    // Once in UTF-8 no '\' is the second byte of a character: every one
    // left separates components, and the names are handed on with '/'.
    for (char* c = s->path; *c != '\0'; ++c)
        if (*c == '\\') *c = '/';
    *info = EntryInfo{};
    info->nameProblem = EscapeControls(s->path, sizeof s->path, problem);
    info->path = s->path;
    info->size = int64_t(s->size);
    info->sizeKnown = true;
    info->mtimeKnown = true;
    info->mtime = p.unixTime || p.fileTime ? p.mtime : dosTime ? DosTimeToUnix(Le16(h + 17), Le16(h + 15)) : 0;
    // The Unix mode tells a link, whatever the method: LHa for UNIX
    // stores one as a -lhd- entry named "name|target".
    uint32_t type = p.haveMode ? p.mode & 0170000 : 0;
    size_t pathLength = strlen(s->path);
    info->kind = type == 0120000                                    ? EntryKind::Link
                 : s->method == Method::Directory || type == 0040000 ? EntryKind::Directory
                 : type == 0 || type == 0100000                      ? EntryKind::File
                                                                     : EntryKind::Special;
    if (info->kind == EntryKind::Link) {
        if (char* bar = strchr(s->path, '|')) *bar = '\0';
    } else if (info->kind == EntryKind::File && ((p.directoryAttribute && s->size == 0 && packed == 0) ||
                                                 (pathLength > 0 && s->path[pathLength - 1] == '/'))) {
        info->kind = EntryKind::Directory;  // a name ending in a separator names a directory
    }
    info->mode = p.haveMode && (p.mode & 0777) != 0 ? p.mode & 07777
                 : info->kind == EntryKind::Directory ? 0755 : 0644;
    return ReadEntry;
}

} // namespace

LzhState* LzhOpen(const Source& source, const char** why) {
    uint8_t start[22];
    if (!ReadAt(source, 0, start, sizeof start) || !LooksLikeMethod(start + 2)) {
        *why = "not an LZH archive";
        return nullptr;
    }
    LzhState* s = new (std::nothrow) LzhState;
    if (s == nullptr) {
        *why = "out of memory";
        return nullptr;
    }
    s->next = 0;
    s->finished = true;
    return s;
}

int LzhNext(LzhState* s, const Source& source, EntryInfo* info, const char** why) {
    int r = ReadHeader(s, source, info, why);
    if (r != ReadEntry) {
        s->finished = true;
        return r;
    }
    s->finished = s->method == Method::Directory;
    s->produced = 0;
    s->runningCrc = 0;
    s->inputAt = s->dataAt;
    s->inputLeft = s->packedSize;
    s->inputUsed = s->inputHave = 0;
    s->bits = 0;
    s->bitCount = 0;
    s->overrun = false;
    s->blockLeft = 0;
    s->copyLeft = 0;
    s->windowAt = 0;
    s->dictionaryBits = s->method == Method::Lh5 ? 13 : s->method == Method::Lh6 ? 15 : 16;
    s->positionSymbols = s->dictionaryBits + 1;
    s->positionCountBits = s->method == Method::Lh5 ? 4 : 5;
    // Matches may reach back before the start of the data: the dictionary
    // starts filled with blanks.
    memset(s->window, ' ', sizeof s->window);
    return ReadEntry;
}

long LzhRead(LzhState* s, const Source& source, void* buffer, size_t size, const char** why) {
    if (s->finished) return ReadEnd;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    long n = 0;
    switch (s->method) {
    case Method::Directory: return ReadEnd;
    case Method::Other:
        *why = "unsupported compression method";
        s->finished = true;
        return ReadDamaged;
    case Method::Stored: {
        if (s->packedSize != s->size) {
            *why = "stored sizes differ";
            s->finished = true;
            return ReadDamaged;
        }
        uint64_t left = s->size - s->produced;
        n = long(left < size ? left : size);
        if (n > 0 && !ReadAt(source, s->inputAt, out, size_t(n))) {
            *why = "data cut off";
            s->finished = true;
            return ReadDamaged;
        }
        s->inputAt += n;
        break;
    }
    case Method::Lh5: case Method::Lh6: case Method::Lh7:
        n = Inflate(s, source, out, size, why);
        if (n < 0) {
            s->finished = true;
            return ReadDamaged;
        }
        break;
    }
    s->produced += uint64_t(n);
    s->runningCrc = Crc16(s->runningCrc, out, size_t(n));
    if (n > 0) return n;
    s->finished = true;
    if (s->runningCrc != s->crc) {
        *why = "CRC error";
        return ReadDamaged;
    }
    return ReadEnd;
}

void LzhClose(LzhState* s) { delete s; }

} // namespace vk::arc
