// A raw DEFLATE decoder (stored, fixed and dynamic Huffman blocks) for the
// builds that have no zlib: the browser build's ZIP reader inflates with
// it through common/inflate_zlib.h.
//
// The decoder is fed in pieces and hands out what it decoded in pieces of
// any size. Every malformed stream ends in InflateStatus::Damaged: bad block
// types, stored lengths that disagree with their check, code-length sets
// that are over-subscribed or incomplete, repeats past the end of the
// lengths, codes that name no symbol, distances before the first byte. It
// never reads past the input it was given nor writes past the room it was
// offered.
//
// The state is one block with no pointers into itself:
//   - decoded bytes go to a 32 KiB window, the farthest a distance reaches;
//     `unread` of them, ending at `written`, are not yet handed out. An item
//     (a literal, a match, a piece of a stored block) is decoded only when
//     all of the window has been handed out, so none is overwritten early.
//   - input is copied into `input`; `bitAt` is the next bit to read. An item
//     whose bits are not all there yet is read again from its start once
//     more input came: no item (a dynamic block's header being the longest,
//     under 600 bytes) is longer than the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::arc {

enum class InflateStatus {
    Going,   // more input or more room is needed
    Ended,   // the last block was read and all of it handed out
    Damaged, // the stream is malformed
};

// A canonical Huffman code: how many codes of each length, and the
// symbols in the order of their codes.
struct InflateCode {
    uint16_t count[16];
    uint16_t symbol[288];
};

struct Inflater {
    uint8_t window[32768];
    uint32_t written;         // next window position to write (mod 32768)
    uint32_t unread;          // decoded bytes not yet handed out
    uint64_t total;           // bytes decoded so far
    uint8_t input[8192];
    size_t inputHave;         // bytes in input
    size_t bitAt;             // next bit of input to read
    bool inputShort;          // an item ran past inputHave
    int mode;                 // what the next item is (inflate.cpp)
    bool last;                // the current block is the final one
    uint32_t storedLeft;      // bytes left of a stored block
    InflateCode lengths;      // literal/length code of the current block
    InflateCode distances;    // distance code of the current block
};

void InflateBegin(Inflater* inflater);

// Decodes from *in (*inLeft bytes) into *out (*outLeft bytes of room),
// advancing both. Going comes back when the room is used up or all of the
// input was taken in (what is not decoded yet is kept inside).
InflateStatus Inflate(Inflater* inflater, const uint8_t** in, size_t* inLeft, uint8_t** out, size_t* outLeft);

// CRC-32 (the ZIP and gzip one) of size bytes, continuing from crc.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

} // namespace vk::arc
