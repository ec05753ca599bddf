// The hash of a text, by which the string pool finds a text it holds.
//
// HashBytes is made of two running sums over the text's 16-byte blocks,
// each block read as two little-endian words: the sum of the blocks, and
// the sum of those sums, which weighs each block by its place. Both take
// one addition a word, so that a long text costs little more than reading
// it, and the scan of a quoted part (compiler/scan.h) makes them as it
// goes; the sums and the length are mixed at the end. The last block is
// filled with zeros. The hash is never stored and never seen by a script:
// it may change with any build.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vk {

struct BlockSums {
    uint64_t lo = 0, hi = 0;               // the blocks added up
    uint64_t weighedLo = 0, weighedHi = 0; // the running sums added up

    void Add(uint64_t a, uint64_t b) {
        lo += a;
        hi += b;
        weighedLo += lo;
        weighedHi += hi;
    }
};

constexpr size_t HashBlock = 2 * sizeof(uint64_t);

// The sums are folded into one word (each turned by its own amount, so
// that equal halves do not cancel), its upper half onto its lower, and
// mixed by one multiplication, whose upper half is the hash: every bit of
// the text reaches the bits that pick an index entry, and a line's compile
// waits on one multiplication, not three in a row. The pool compares the
// texts themselves; the hash only spreads them.
inline uint32_t FinishHash(const BlockSums& sums, size_t length) {
    constexpr uint64_t Multiplier = 0x9E3779B97F4A7C15ull;
    uint64_t x = sums.lo ^ std::rotl(sums.hi, 29) ^ (uint64_t(length) << 48);
    // A text of one block has equal sums: they are mixed in only for longer ones.
    if (length > HashBlock) x ^= std::rotl(sums.weighedLo, 13) ^ std::rotl(sums.weighedHi, 43);
    x ^= x >> 32;
    return uint32_t((x * Multiplier) >> 32);
}

// The blocks wholly inside the text added to *sums; the bytes they took.
inline size_t AddWholeBlocks(const char* text, size_t length, BlockSums* sums) {
    size_t i = 0;
    for (; i + HashBlock <= length; i += HashBlock) {
        uint64_t a, b;
        memcpy(&a, text + i, sizeof a);
        memcpy(&b, text + i + sizeof a, sizeof b);
        sums->Add(a, b);
    }
    return i;
}

// The hash of the length bytes at text (no NUL needed after them).
inline uint32_t HashBytes(const char* text, size_t length) {
    BlockSums sums;
    size_t i = AddWholeBlocks(text, length, &sums);
    if (i < length) {
        char last[HashBlock] = {};
        memcpy(last, text + i, length - i);
        uint64_t a, b;
        memcpy(&a, last, sizeof a);
        memcpy(&b, last + sizeof a, sizeof b);
        sums.Add(a, b);
    }
    return FinishHash(sums, length);
}

// HashBytes for a text with at least 15 readable bytes after its length:
// the last block is read whole and the bytes past the text masked off.
inline uint32_t HashWithSlack(const char* text, size_t length) {
    BlockSums sums;
    size_t i = AddWholeBlocks(text, length, &sums);
    if (i < length) {
        uint64_t a, b;
        memcpy(&a, text + i, sizeof a);
        memcpy(&b, text + i + sizeof a, sizeof b);
        size_t rest = length - i; // 1 to 15
        if (rest < sizeof a) {
            a &= ~0ull >> (64 - 8 * rest);
            b = 0;
        } else if (rest > sizeof a) {
            b &= ~0ull >> (64 - 8 * (rest - sizeof a));
        } else {
            b = 0;
        }
        sums.Add(a, b);
    }
    return FinishHash(sums, length);
}

} // namespace vk
