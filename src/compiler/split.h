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

// The end of the token that starts at p (the delimiter or NUL after it),
// read a word at a time (a quoted part sixteen bytes at a time): a token ends at a delimiter outside double quotes,
// or at the NUL. A quote in it sets *quoted. No word read starts past the
// line's NUL (a piece of sixteen may end 15 bytes past it). The byte that stopped a word is taken from the word itself,
// so that what comes next does not wait for another load.
inline char* TokenEnd(char* p, bool* quoted) {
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
        // A quoted part, its quotes included: up to the closing quote or
        // the end, sixteen bytes at a time where the processor can.
        *quoted = true;
#if defined(__SSE2__)
        for (;; p += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            unsigned found = unsigned(_mm_movemask_epi8(_mm_or_si128(
                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_setzero_si128()))));
            if (found != 0) {
                p += std::countr_zero(found);
                break;
            }
        }
        if (*p == '\0') return p;
#else
        while ((stops = QuoteOrEnd(word = LoadWord(p))) == 0) p += sizeof(uint64_t);
        bit = unsigned(std::countr_zero(stops));
        p += bit / 8;
        if (uint8_t(word >> (bit & ~7u)) == '\0') return p;
#endif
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
        char* end = TokenEnd(p, &quoted);
        if (Write) {
            w.tokens[count] = p;
            facts->length[count] = uint16_t(end - p);
            facts->quoted |= uint64_t(quoted) << count;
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
