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
// Speed: the bit buffer holds up to 64 bits, filled 8 bytes at a time; a
// symbol whose code is at most a table's width (12 bits for literals and
// lengths, 8 for positions) is found with one look into a table indexed by
// the next bits, a longer one by the canonical search; matches are copied
// in 8-byte words within a linear buffer that keeps the last 64 KiB before
// the bytes being made; the CRC-16 takes 8 bytes a step.
//
// Everything is bounded: a header is read within the file and its own
// stated size, no table may be over-subscribed, the decoder never reads
// past the entry's packed data (the bits past it read as zeros, and a
// symbol that takes one of them makes the data "cut off") and never gives
// more than its size.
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
constexpr int MatchMaximum = 256;
constexpr size_t MaxHeaderSize = 65536;
constexpr int LiteralTableBits = 12;
constexpr int PositionTableBits = 8;
constexpr size_t HistorySize = 1u << 16;  // the largest dictionary
constexpr size_t ChunkSize = 1u << 16;    // bytes made between two moves of the history
constexpr size_t CopySlack = 8;           // a word copy writes up to 7 bytes past a match

enum class Method : uint8_t { Stored, Directory, Lh5, Lh6, Lh7, Other };

// A canonical Huffman code: how many codes of each length, the symbols in
// code order, where each length's codes start, and the table of the codes
// no longer than tableBits: indexed by the next tableBits bits, symbol |
// length << 9, 0 where the code is longer (or none).
struct Huffman {
    uint16_t count[MaxCodeBits + 1];
    uint16_t symbol[LiteralSymbols];
    uint16_t first[MaxCodeBits + 1];    // the first code of each length
    uint16_t offset[MaxCodeBits + 1];   // index in symbol of that code
    int single;                         // >= 0: the only symbol, read with no bit
    int tableBits;
    uint16_t table[1u << LiteralTableBits];
};

// The CRC-16 (polynomial 0xA001, reflected) 8 bytes a step: table k gives
// the CRC of a byte followed by k zero bytes.
struct Crc16Tables {
    uint16_t t[8][256];
};

const Crc16Tables& CrcTables() {
    static const Crc16Tables tables = [] {
        Crc16Tables t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            t.t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t.t[k][i] = uint16_t((t.t[k - 1][i] >> 8) ^ t.t[0][t.t[k - 1][i] & 0xFF]);
        return t;
    }();
    return tables;
}

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
    const Crc16Tables& c = CrcTables();
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t low = uint32_t(crc ^ (p[0] | p[1] << 8));
        crc = uint16_t(c.t[7][low & 0xFF] ^ c.t[6][low >> 8] ^ c.t[5][p[2]] ^ c.t[4][p[3]] ^ c.t[3][p[4]] ^
                       c.t[2][p[5]] ^ c.t[1][p[6]] ^ c.t[0][p[7]]);
    }
    for (; n > 0; ++p, --n) crc = uint16_t(c.t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8));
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
    uint64_t produced;          // bytes given
    bool finished;

    // The compressed stream of the current entry.
    int64_t inputAt;
    uint64_t inputLeft;
    uint8_t input[InputSize];
    size_t inputUsed, inputHave;
    uint64_t bits;              // bit buffer, next bits at the top
    int bitCount;
    int padBytes;               // zero bytes put into it past the packed data

    // The decoder: history[0..have) holds what was made, the last 64 KiB
    // of it kept; given of it were handed out. Before blankBefore the
    // dictionary is still its initial blanks.
    int dictionaryBits;
    int positionSymbols;
    int positionCountBits;
    uint32_t blockLeft;         // codes left in the block
    uint64_t decoded;           // bytes made
    size_t have, given, blankBefore;
    Huffman lengthCode, literalCode, positionCode;
    uint8_t history[HistorySize + ChunkSize + MatchMaximum + CopySlack];
    uint8_t header[MaxHeaderSize];
    char rawName[MaxHeaderSize];
};

namespace {

// -- The bit stream ------------------------------------------------------

// The next byte of the packed data; past its end a zero, counted.
int NextByte(LzhState* s, const Source& source) {
    if (s->inputUsed == s->inputHave) {
        size_t n = s->inputLeft < InputSize ? size_t(s->inputLeft) : InputSize;
        if (n == 0 || !ReadAt(source, s->inputAt, s->input, n)) {
            s->inputLeft = 0;
            ++s->padBytes;
            return 0;
        }
        s->inputAt += int64_t(n);
        s->inputLeft -= n;
        s->inputUsed = 0;
        s->inputHave = n;
    }
    return s->input[s->inputUsed++];
}

// Fills the bit buffer to at least 32 bits. Bits below the count may
// already hold the next bytes: a word load puts the same bits there again.
inline void Refill(LzhState* s, const Source& source) {
    if (s->bitCount >= 32) return;
    if (s->inputHave - s->inputUsed >= 8) {
        const uint8_t* p = s->input + s->inputUsed;
        uint64_t word = uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
                        uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
        s->bits |= word >> s->bitCount;
        int take = (63 - s->bitCount) >> 3;
        s->inputUsed += size_t(take);
        s->bitCount += 8 * take;
        return;
    }
    while (s->bitCount <= 56) {
        s->bits |= uint64_t(NextByte(s, source)) << (56 - s->bitCount);
        s->bitCount += 8;
    }
}

// True once a symbol took a bit past the packed data.
inline bool Overrun(const LzhState* s) { return s->bitCount < 8 * s->padBytes; }

// The next n bits (n <= 16), MSB first; zeros past the end.
unsigned GetBits(LzhState* s, const Source& source, int n) {
    if (n == 0) return 0;
    if (s->bitCount < n) Refill(s, source);
    auto v = unsigned(s->bits >> (64 - n));
    s->bits <<= n;
    s->bitCount -= n;
    return v;
}

// Builds the code from lengths[0..n); false when the lengths over-subscribe
// it (an incomplete code is caught when a missing code is read).
bool BuildCode(Huffman* h, const uint8_t* lengths, int n, int tableBits) {
    memset(h->count, 0, sizeof h->count);
    h->single = -1;
    h->tableBits = tableBits;
    for (int i = 0; i < n; ++i) ++h->count[lengths[i]];
    h->count[0] = 0;
    int left = 1;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;
    }
    uint16_t at[MaxCodeBits + 2];
    unsigned code = 0;
    h->offset[1] = at[1] = 0;
    h->first[1] = 0;
    for (int len = 1; len <= MaxCodeBits; ++len) {
        h->first[len] = uint16_t(code);
        code = (code + h->count[len]) << 1;
        if (len < MaxCodeBits) h->offset[len + 1] = at[len + 1] = uint16_t(h->offset[len] + h->count[len]);
    }
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0) h->symbol[at[lengths[i]]++] = uint16_t(i);
    memset(h->table, 0, sizeof(uint16_t) << tableBits);
    for (int len = 1; len <= tableBits; ++len) {
        for (int k = 0; k < h->count[len]; ++k) {
            unsigned start = unsigned(h->first[len] + k) << (tableBits - len);
            unsigned entry = h->symbol[h->offset[len] + k] | unsigned(len) << 9;
            for (unsigned e = 0; e < 1u << (tableBits - len); ++e) h->table[start + e] = uint16_t(entry);
        }
    }
    return true;
}

void SingleCode(Huffman* h, int symbol) {
    memset(h->count, 0, sizeof h->count);
    h->single = symbol;
}

// One symbol of code h; -1 when the bits are no code of it.
inline int Decode(LzhState* s, const Source& source, const Huffman& h) {
    if (h.single >= 0) return h.single;
    if (s->bitCount < MaxCodeBits) Refill(s, source);
    unsigned entry = h.table[s->bits >> (64 - h.tableBits)];
    if (entry != 0) {
        int len = int(entry >> 9);
        s->bits <<= len;
        s->bitCount -= len;
        return int(entry & 0x1FF);
    }
    auto next = unsigned(s->bits >> (64 - MaxCodeBits));
    for (int len = h.tableBits + 1; len <= MaxCodeBits; ++len) {
        unsigned code = next >> (MaxCodeBits - len);
        if (code - h.first[len] < h.count[len]) {
            s->bits <<= len;
            s->bitCount -= len;
            return h.symbol[h.offset[len] + code - h.first[len]];
        }
    }
    // No code: its 16 bits are taken, so that bits past the data tell.
    s->bits <<= MaxCodeBits;
    s->bitCount -= MaxCodeBits;
    return -1;
}

// The lengths of the code-length code or of the position code: n in
// countBits, each length in 3 bits, 7 and over extended by a run of 1 bits.
// After the third length of the code-length code, 2 bits give a run of zeros.
bool ReadSmallCode(LzhState* s, const Source& source, Huffman* h, int symbols, int countBits, int special,
                   int tableBits) {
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
                if (++len > MaxCodeBits || Overrun(s)) return false;
            }
        }
        lengths[i++] = uint8_t(len);
        if (i == special) {
            for (int zeros = int(GetBits(s, source, 2)); zeros > 0 && i < n; --zeros) lengths[i++] = 0;
        }
    }
    return BuildCode(h, lengths, symbols, tableBits);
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
        if (c < 0 || Overrun(s)) return false;
        if (c > 2) {
            lengths[i++] = uint8_t(c - 2);
            continue;
        }
        int zeros = c == 0 ? 1 : c == 1 ? int(GetBits(s, source, 4)) + 3 : int(GetBits(s, source, 9)) + 20;
        if (zeros > LiteralSymbols - i) return false;
        i += zeros;
    }
    return BuildCode(&s->literalCode, lengths, LiteralSymbols, LiteralTableBits);
}

bool StartBlock(LzhState* s, const Source& source) {
    s->blockLeft = GetBits(s, source, 16);
    return s->blockLeft > 0 && ReadSmallCode(s, source, &s->lengthCode, LengthSymbols, 5, 3, PositionTableBits) &&
           ReadLiteralCode(s, source) &&
           ReadSmallCode(s, source, &s->positionCode, s->positionSymbols, s->positionCountBits, -1,
                         PositionTableBits) &&
           !Overrun(s);
}

// Copies a match of length bytes from distance bytes back to the end of
// the history.
inline void CopyMatch(LzhState* s, size_t distance, size_t length) {
    uint8_t* to = s->history + s->have;
    if (s->have >= s->blankBefore + distance) {
        const uint8_t* from = to - distance;
        if (distance >= 8) {
            // Each word read lies wholly before the word written.
            for (size_t i = 0; i < length; i += 8) memcpy(to + i, from + i, 8);
        } else {
            for (size_t i = 0; i < length; ++i) to[i] = from[i];
        }
    } else {
        // Reaching back before the data: the dictionary starts as blanks.
        for (size_t i = 0; i < length; ++i) {
            size_t at = s->have + i - distance;  // have is never below the distance's reach
            to[i] = at < s->blankBefore ? ' ' : s->history[at];
        }
    }
    s->have += length;
}

// Makes bytes into the history up to target (or the entry's size); false
// with *why when the data is damaged.
bool Inflate(LzhState* s, const Source& source, size_t target, const char** why) {
    while (s->have < target && s->decoded < s->size) {
        if (s->blockLeft == 0 && !StartBlock(s, source)) {
            *why = Overrun(s) ? "data cut off" : "damaged Huffman table";
            return false;
        }
        --s->blockLeft;
        int c = Decode(s, source, s->literalCode);
        if (c < 0) {
            *why = "damaged compressed data";
            return false;
        }
        if (c < 256) {
            s->history[s->have++] = uint8_t(c);
            ++s->decoded;
        } else {
            int p = Decode(s, source, s->positionCode);
            if (p < 0) {
                *why = "damaged compressed data";
                return false;
            }
            size_t distance = p == 0 ? 1 : (size_t(1) << (p - 1)) + GetBits(s, source, p - 1) + 1;
            auto length = size_t(c - 256 + MatchMinimum);
            CopyMatch(s, distance, length);
            s->decoded += length;
        }
        if (Overrun(s)) {
            *why = "data cut off";
            return false;
        }
    }
    return true;
}

// Up to size bytes of the entry's data into out: the count, or ReadDamaged.
long Unpack(LzhState* s, const Source& source, uint8_t* out, size_t size, const char** why) {
    uint64_t left = s->size - s->produced;
    if (size > left) size = size_t(left);
    size_t made = 0;
    while (made < size) {
        if (s->given < s->have) {
            size_t n = s->have - s->given < size - made ? s->have - s->given : size - made;
            memcpy(out + made, s->history + s->given, n);
            s->given += n;
            made += n;
            continue;
        }
        if (s->have >= HistorySize + ChunkSize) {
            memmove(s->history, s->history + s->have - HistorySize, HistorySize);
            s->blankBefore = s->blankBefore > s->have - HistorySize ? s->blankBefore - (s->have - HistorySize) : 0;
            s->have = s->given = HistorySize;
        }
        size_t room = HistorySize + ChunkSize - s->have;
        if (!Inflate(s, source, s->have + (size - made < room ? size - made : room), why)) return ReadDamaged;
        if (s->given == s->have) break;  // the entry's size was reached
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
    s->padBytes = 0;
    s->blockLeft = 0;
    s->decoded = 0;
    // Matches may reach back before the start of the data: the dictionary
    // starts filled with blanks, which the bytes before blankBefore stand for.
    s->have = s->given = s->blankBefore = HistorySize;
    s->dictionaryBits = s->method == Method::Lh5 ? 13 : s->method == Method::Lh6 ? 15 : 16;
    s->positionSymbols = s->dictionaryBits + 1;
    s->positionCountBits = s->method == Method::Lh5 ? 4 : 5;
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
        n = Unpack(s, source, out, size, why);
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
