/*
 * Decodes a raw DEFLATE stream piece by piece and computes CRC-32 values. Inflate loops: it hands
 * out decoded bytes from the window and, once that is drained, calls Next, which goes by the mode
 * to decode a block header, a piece of a stored block or one coded symbol. Bits and Decode flag
 * input that runs out; Next then rewinds to the item's first bit and TakeInput refills the buffer
 * for another try. InflateBegin has to run before the first Inflate.
 */
#include "inflate.h"

#include <cstring>

namespace vk::arc {

namespace {

enum Mode { Header, Stored, Codes, Done, Broken };
enum Step { NeedInput, Progress, Malformed };

// The window size is a power of two, so masking also wraps an unsigned difference that went below
// zero: position 5 less distance 10 gives 32763.
constexpr uint32_t WindowMask = 32767;

const uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t lengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t Bits(Inflater* s, unsigned n) {
    // Checked before any bit is taken, so a short read leaves bitAt alone. The 0 returned is no
    // data: callers test inputShort before they rely on it.
    if (s->bitAt + n > s->inputHave * 8) {
        s->inputShort = true;
        return 0;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i, ++s->bitAt)
        value |= uint32_t((s->input[s->bitAt >> 3] >> (s->bitAt & 7)) & 1) << i;
    return value;
}

// Builds a code from its lengths. False for an over-subscribed set, and
// for an incomplete one unless `partialAllowed` and it is a single code of
// one bit or no code at all.
bool BuildCode(InflateCode* code, const uint8_t* lengths, unsigned n, bool partialAllowed) {
    memset(code->count, 0, sizeof code->count);
    for (unsigned i = 0; i < n; ++i) ++code->count[lengths[i]];
    if (code->count[0] == n) return partialAllowed;
    int left = 1;
    for (unsigned len = 1; len < 16; ++len) {
        // left counts the codes still free at this length. Lengths 1, 2, 2 give 1 then 0, a
        // complete set; 1, 1, 1 give -1, one code too many.
        left = left * 2 - code->count[len];
        if (left < 0) return false;
    }
    if (left > 0 && !(partialAllowed && code->count[1] == 1 && code->count[0] == n - 1)) return false;
    uint16_t offsets[16];
    offsets[1] = 0;
    // offsets[len] is where the symbols of that length start, so the symbols end up sorted by
    // length and, within one length, by value.
    for (unsigned len = 1; len < 15; ++len) offsets[len + 1] = uint16_t(offsets[len] + code->count[len]);
    for (unsigned i = 0; i < n; ++i)
        if (lengths[i] != 0) code->symbol[offsets[lengths[i]]++] = uint16_t(i);
    return true;
}

// The next symbol: -1 for a code that names none, -2 when the input ends
// inside the code.
int Decode(Inflater* s, const InflateCode* code) {
    int value = 0, first = 0, index = 0;
    for (unsigned len = 1; len < 16; ++len) {
        if (s->bitAt >= s->inputHave * 8) {
            s->inputShort = true;
            return -2;
        }
        value |= (s->input[s->bitAt >> 3] >> (s->bitAt & 7)) & 1;
        ++s->bitAt;
        int count = code->count[len];
        // first is the lowest code of this length and index the position of its symbol. With
        // lengths 1, 2, 2 the bits 1, 1 miss at length 1 (index 1, first 2), then value 3 gives
        // symbol[1 + 1].
        if (value - count < first) return code->symbol[index + (value - first)];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

void FixedCodes(Inflater* s) {
    uint8_t lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    BuildCode(&s->lengths, lengths, 288, false);
    memset(lengths, 5, 32); // 30 and 31 are codes that name no distance
    BuildCode(&s->distances, lengths, 32, false);
}

Step DynamicCodes(Inflater* s) {
    unsigned nlen = Bits(s, 5) + 257, ndist = Bits(s, 5) + 1, ncode = Bits(s, 4) + 4;
    if (s->inputShort) return NeedInput;
    if (nlen > 286 || ndist > 30) return Malformed;
    // Has room for the largest header let through above, 286 + 30 = 316 lengths. Those the header
    // does not send stay 0, meaning unused.
    uint8_t lengths[320] = {};
    for (unsigned i = 0; i < ncode; ++i) lengths[lengthOrder[i]] = uint8_t(Bits(s, 3));
    if (s->inputShort) return NeedInput;
    InflateCode lengthCode;
    if (!BuildCode(&lengthCode, lengths, 19, false)) return Malformed;
    memset(lengths, 0, 19);
    for (unsigned index = 0; index < nlen + ndist;) {
        int symbol = Decode(s, &lengthCode);
        if (symbol == -2) return NeedInput;
        if (symbol < 0) return Malformed;
        if (symbol < 16) {
            lengths[index++] = uint8_t(symbol);
            continue;
        }
        uint8_t repeated = 0;
        unsigned times;
        if (symbol == 16) {
            if (index == 0) return Malformed;
            repeated = lengths[index - 1];
            times = 3 + Bits(s, 2);
        } else if (symbol == 17) {
            times = 3 + Bits(s, 3);
        } else {
            times = 11 + Bits(s, 7);
        }
        if (s->inputShort) return NeedInput;
        // Both sets of lengths are one sequence, so a run may cross from the literal/length part
        // into the distance part, but not past the end of both.
        if (index + times > nlen + ndist) return Malformed;
        while (times-- > 0) lengths[index++] = repeated;
    }
    if (lengths[256] == 0) return Malformed; // no end-of-block code
    if (!BuildCode(&s->lengths, lengths, nlen, true) || !BuildCode(&s->distances, lengths + nlen, ndist, true))
        return Malformed;
    return Progress;
}

void Put(Inflater* s, uint8_t byte) {
    s->window[s->written] = byte;
    s->written = (s->written + 1) & WindowMask;
    ++s->unread;
    ++s->total;
}

Step BlockHeader(Inflater* s) {
    s->last = Bits(s, 1) != 0;
    uint32_t type = Bits(s, 2);
    if (s->inputShort) return NeedInput;
    if (type == 0) {
        // Stored data starts on a byte boundary: bitAt 3 moves up to 8, while 8 stays. TakeInput
        // drops whole bytes only, so boundaries in the buffer remain those of the stream.
        s->bitAt = (s->bitAt + 7) & ~size_t(7);
        uint32_t length = Bits(s, 16), check = Bits(s, 16);
        if (s->inputShort) return NeedInput;
        if (length != (~check & 0xffff)) return Malformed;
        s->storedLeft = length;
        s->mode = Stored;
        return Progress;
    }
    if (type == 1) {
        FixedCodes(s);
    } else if (type == 2) {
        Step step = DynamicCodes(s);
        if (step != Progress) return step;
    } else {
        return Malformed;
    }
    s->mode = Codes;
    return Progress;
}

Step StoredPiece(Inflater* s) {
    if (s->storedLeft == 0) {
        s->mode = s->last ? Done : Header;
        return Progress;
    }
    size_t at = s->bitAt >> 3, n = s->inputHave - at;
    // A piece is at most what the input buffer holds, 8192 bytes, so it fits the drained window.
    if (n > s->storedLeft) n = s->storedLeft;
    if (n == 0) return NeedInput;
    for (size_t i = 0; i < n; ++i) Put(s, s->input[at + i]);
    s->bitAt += n * 8;
    s->storedLeft -= uint32_t(n);
    return Progress;
}

Step CodedItem(Inflater* s) {
    int symbol = Decode(s, &s->lengths);
    if (symbol == -2) return NeedInput;
    if (symbol < 0) return Malformed;
    if (symbol < 256) {
        Put(s, uint8_t(symbol));
        return Progress;
    }
    if (symbol == 256) {
        s->mode = s->last ? Done : Header;
        return Progress;
    }
    symbol -= 257;
    // The fixed code also has symbols 286 and 287, which stand for no length and would index past
    // the tables.
    if (symbol >= 29) return Malformed;
    // Symbol 265 becomes index 8: base 11 with one extra bit, so length 11 or 12. If the bits are
    // short, the check after the distance code catches it, before anything is written.
    uint32_t length = lengthBase[symbol] + Bits(s, lengthExtra[symbol]);
    int code = Decode(s, &s->distances);
    if (s->inputShort) return NeedInput;
    if (code < 0 || code >= 30) return Malformed;
    uint32_t distance = distanceBase[code] + Bits(s, distanceExtra[code]);
    if (s->inputShort) return NeedInput;
    // Bytes are copied one at a time because the source may overlap what is being written:
    // distance 1 with length 5 repeats the last byte five times.
    if (distance > s->total) return Malformed;
    while (length-- > 0) Put(s, s->window[(s->written - distance) & WindowMask]);
    return Progress;
}

// One item; on NeedInput nothing of it was taken.
Step Next(Inflater* s) {
    // Rewinding is enough to retry an item, because the decoders change the mode and write to the
    // window only after their last input check. Whatever else they set is set again on the retry.
    size_t mark = s->bitAt;
    s->inputShort = false;
    Step step = s->mode == Header ? BlockHeader(s) : s->mode == Stored ? StoredPiece(s) : CodedItem(s);
    if (step == NeedInput) s->bitAt = mark;
    return step;
}

// Drops the bytes already read and takes in as much input as fits.
size_t TakeInput(Inflater* s, const uint8_t** in, size_t* inLeft) {
    // A partly read byte stays: bitAt 21 drops 2 bytes and becomes 5.
    size_t drop = s->bitAt >> 3;
    memmove(s->input, s->input + drop, s->inputHave - drop);
    s->inputHave -= drop;
    s->bitAt -= drop * 8;
    size_t n = sizeof s->input - s->inputHave;
    if (n > *inLeft) n = *inLeft;
    if (n == 0) return 0; // the caller may have no input at all (a null pointer)
    memcpy(s->input + s->inputHave, *in, n);
    s->inputHave += n;
    *in += n;
    *inLeft -= n;
    return n;
}

} // namespace

// The window and the codes are left unset: a distance cannot reach before the first decoded byte,
// and a block header builds both codes before the mode becomes Codes.
void InflateBegin(Inflater* s) {
    s->written = 0;
    s->unread = 0;
    s->total = 0;
    s->inputHave = 0;
    s->bitAt = 0;
    s->inputShort = false;
    s->mode = Header;
    s->last = false;
    s->storedLeft = 0;
}

InflateStatus Inflate(Inflater* s, const uint8_t** in, size_t* inLeft, uint8_t** out, size_t* outLeft) {
    for (;;) {
        while (s->unread > 0 && *outLeft > 0) {
            uint32_t from = (s->written - s->unread) & WindowMask;
            size_t n = s->unread;
            // Bytes that wrap round the window's end take two passes: written 10 with unread 30
            // copies 20 bytes from 32748, then 10 from 0.
            if (n > 32768 - from) n = 32768 - from;
            if (n > *outLeft) n = *outLeft;
            memcpy(*out, s->window + from, n);
            *out += n;
            *outLeft -= n;
            s->unread -= uint32_t(n);
        }
        if (s->unread > 0) return InflateStatus::Going;
        if (s->mode == Done) return InflateStatus::Ended;
        if (s->mode == Broken) return InflateStatus::Damaged;
        Step step = Next(s);
        if (step == Malformed) {
            // The mode stays Broken, so later calls answer Damaged again without decoding.
            s->mode = Broken;
            return InflateStatus::Damaged;
        }
        // A return of 0 means nothing could be added, so retrying now would loop forever. Input is
        // taken as it fits, so *in may end up beyond the last block.
        if (step == NeedInput && TakeInput(s, in, inLeft) == 0) return InflateStatus::Going;
    }
}

// The value is inverted on entry and on return, so a result can be passed back in to continue:
// start with 0, then give each piece the previous result. A size of 0 returns crc unchanged.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    static uint32_t table[256];
    if (table[1] == 0)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Works from the lowest bit up, with the polynomial bit-reversed to match, which is
            // why the loop below shifts right and indexes by the low byte.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

} // namespace vk::arc
