// The tokenizer's scan, shared by Tokenize and the loader's line compiler:
// a line is split in place, a word of bytes at a time.
#pragma once

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compiler/compiler.h"

namespace vk::split {

inline uint64_t LoadWord(const char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

constexpr uint64_t Ones = 0x0101010101010101ull;
constexpr uint64_t HighBits = 0x80 * Ones;

// The high bit of the first zero byte of x (and maybe of later ones), or 0.
constexpr uint64_t ZeroBytes(uint64_t x) { return (x - Ones) & ~x & HighBits; }

// The hash of a text (HashBytes) is made of two running sums over its
// 16-byte blocks, each block read as two words: the sum of the blocks, and
// the sum of those sums, which weighs each block by its place. Both take
// one addition a word, so that a long text costs little more than reading
// it, and the scan of a quoted part makes them as it goes; the sums and the
// length are mixed at the end. The last block is filled with zeros.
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

constexpr uint64_t HashMultiplier = 0x9E3779B97F4A7C15ull;

inline uint64_t HashWord(uint64_t h, uint64_t word) {
    h = (h ^ word) * HashMultiplier;
    return h ^ (h >> 29);
}

inline uint32_t FinishHash(const BlockSums& sums, size_t length) {
    // A text of one block has equal sums: they are mixed in only for longer ones.
    uint64_t h = HashWord(length, sums.lo);
    if (length > sizeof(uint64_t)) h = HashWord(h, sums.hi);
    if (length > 2 * sizeof(uint64_t)) h = HashWord(HashWord(h, sums.weighedLo), sums.weighedHi);
    return uint32_t(h ^ (h >> 32));
}

// How the tokenizer sees each byte.
enum ByteClass : uint8_t { Plain, Delimiter, Quote, End };

constexpr struct ByteClasses {
    uint8_t of[256];
    constexpr ByteClasses() : of{} {
        of[uint8_t(' ')] = of[uint8_t(',')] = of[uint8_t('\t')] = Delimiter;
        of[uint8_t('"')] = Quote;
        of[0] = End;
    }
} Classes;

// Every byte that ends a run of plain bytes (a delimiter, a quote, the
// NUL) is below ','; so are a few plain ones, which are passed one by one.
constexpr uint8_t FirstAboveStops = ',' + 1;
static_assert(FirstAboveStops <= 0x80, "the word test holds for limits up to 0x80");

// The high bit of the first byte of x below FirstAboveStops (and maybe of
// later ones), or 0 when there is none.
constexpr uint64_t StopBytes(uint64_t x) { return (x - FirstAboveStops * Ones) & ~x & HighBits; }
// The same for the first double quote or NUL.
constexpr uint64_t QuoteOrEnd(uint64_t x) { return ZeroBytes(x) | ZeroBytes(x ^ (uint64_t('"') * Ones)); }

#if defined(__SSE2__)
// Sixteen bytes of 0xFF, then sixteen zeros: the 16 bytes from 16 - k on
// keep the first k bytes of a piece.
alignas(16) constexpr uint8_t KeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// The end of a quoted part whose text starts at p: its closing quote or
// the line's NUL, read sixteen bytes at a time where the processor can;
// *hash gets HashBytes of the text.
inline char* QuotedEnd(char* p, uint32_t* hash) {
    char* const text = p;
#if defined(__SSE2__)
    __m128i lo = _mm_setzero_si128(), weighed = _mm_setzero_si128();
    for (;; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned found = unsigned(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_setzero_si128()))));
        if (found != 0) {
            unsigned k = unsigned(std::countr_zero(found));
            if (k != 0) {
                bytes = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(KeepFirst + 16 - k)));
                lo = _mm_add_epi64(lo, bytes);
                weighed = _mm_add_epi64(weighed, lo);
            }
            p += k;
            break;
        }
        lo = _mm_add_epi64(lo, bytes);
        weighed = _mm_add_epi64(weighed, lo);
    }
    BlockSums sums;
    sums.lo = uint64_t(_mm_cvtsi128_si64(lo));
    sums.hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    sums.weighedLo = uint64_t(_mm_cvtsi128_si64(weighed));
    sums.weighedHi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(weighed, weighed)));
    *hash = FinishHash(sums, size_t(p - text));
#else
    uint64_t word, stops;
    while ((stops = QuoteOrEnd(word = LoadWord(p))) == 0) p += sizeof(uint64_t);
    p += unsigned(std::countr_zero(stops)) / 8;
    *hash = HashWithSlack(text, size_t(p - text));
#endif
    return p;
}

// The end of the token that starts at p (the delimiter or NUL after it),
// read a word at a time (a quoted part sixteen bytes at a time): a token ends at a delimiter outside double quotes,
// or at the NUL. A quote in it sets *quoted, and *hash gets HashBytes of
// the text of its first quoted part (from after the quote up to the next
// or the NUL). No word read starts past the line's NUL (a piece of sixteen may end 15 bytes past it). The byte that stopped a word is taken from the word itself,
// so that what comes next does not wait for another load.
inline char* TokenEnd(char* p, bool* quoted, uint32_t* hash) {
    for (;;) {
        uint64_t word;
        uint64_t stops;
        while ((stops = StopBytes(word = LoadWord(p))) == 0) p += sizeof(uint64_t);
        unsigned bit = unsigned(std::countr_zero(stops)); // the high bit of the byte
        p += bit / 8;
        uint8_t c = uint8_t(word >> (bit & ~7u));
        if (c == ' ' || c == '\0' || c == ',' || c == '\t') return p;
        ++p;
        if (c != '"') continue; // a plain byte below ','
        // A quoted part, its quotes included: up to the closing quote or the end.
        uint32_t partHash;
        p = QuotedEnd(p, &partHash);
        if (!*quoted) *hash = partHash;
        *quoted = true;
        if (*p == '\0') return p;
        ++p;
    }
}

// Splits the line from p on into tokens from number count on, as
// TokenizeInPlace does; with Write false the line stays as it is (only
// the count is wanted). Returns the count, or MaxTokens + 1.
template <bool Write>
inline int SplitFrom(char* p, int count, LineTokens* facts) {
    WorkArea& w = *workArea;
    for (;;) {
        while (Classes.of[uint8_t(*p)] == Delimiter) ++p;
        if (*p == '\0') return count;
        if (count == MaxTokens) return MaxTokens + 1;
        bool quoted = false;
        uint32_t hash = 0;
        char* end = TokenEnd(p, &quoted, &hash);
        if (Write) {
            w.tokens[count] = p;
            facts->length[count] = uint16_t(end - p);
            facts->quoted |= uint64_t(quoted) << count;
            facts->quotedHash[count] = hash;
        }
        ++count;
        if (*end == '\0') return count;
        if (Write) *end = '\0';
        p = end + 1;
    }
}

// SplitFrom<false>, reading sixteen bytes at a time where the processor
// can: the tokens from p on (p follows a delimiter or starts the line) are
// the plain bytes after a delimiter. Whole pieces count them in byte lanes
// (a lane gains one a piece, and a line has at most 16 pieces); the piece
// with the NUL counts from bit masks. A line with a double quote is passed
// to SplitFrom. As TokenEnd, it reads up to 15 bytes past the line's NUL.
inline int CountTokens(char* p, int count);

// The bits set in a 16-bit mask (std::popcount is a library call on
// processors without the instruction).
constexpr int BitCount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

inline int CountTokens(char* p, int count) {
#if defined(__SSE2__)
    char* const start = p;
    const __m128i zeros = _mm_setzero_si128();
    __m128i lanes = zeros;                      // starts counted so far, per lane
    __m128i quotes = zeros;                     // any double quote so far
    __m128i before = _mm_set_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1); // p follows a delimiter
    for (;; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i zero = _mm_cmpeq_epi8(bytes, zeros);
        __m128i delimiter = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')));
        __m128i after = _mm_or_si128(_mm_slli_si128(delimiter, 1), before);
        __m128i starts = _mm_andnot_si128(_mm_or_si128(delimiter, zero), after);
        __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        unsigned end = unsigned(_mm_movemask_epi8(zero));
        if (end == 0) {
            lanes = _mm_sub_epi8(lanes, starts);
            quotes = _mm_or_si128(quotes, quote);
            before = _mm_srli_si128(delimiter, 15);
            continue;
        }
        unsigned valid = (end & (0u - end)) - 1; // the bytes before the NUL
        if (_mm_movemask_epi8(quotes) != 0 || (unsigned(_mm_movemask_epi8(quote)) & valid) != 0)
            return SplitFrom<false>(start, count, nullptr);
        __m128i sums = _mm_sad_epu8(lanes, zeros);
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        count += BitCount16(unsigned(_mm_movemask_epi8(starts)) & valid);
        return count > MaxTokens ? MaxTokens + 1 : count;
    }
#else
    return SplitFrom<false>(p, count, nullptr);
#endif
}

} // namespace vk::split
