// The tokenizer's scan, shared by Tokenize and the loader's line compiler:
// a line is split in place, a word of bytes at a time.
#pragma once

#include <bit>
#include <cstring>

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
// read a word at a time: a token ends at a delimiter outside double quotes,
// or at the NUL. A quote in it sets *quoted. No word read starts past the
// line's NUL. The byte that stopped a word is taken from the word itself,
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
        // A quoted part, its quotes included: up to the closing quote or the end.
        *quoted = true;
        while ((stops = QuoteOrEnd(word = LoadWord(p))) == 0) p += sizeof(uint64_t);
        bit = unsigned(std::countr_zero(stops));
        p += bit / 8;
        if (uint8_t(word >> (bit & ~7u)) == '\0') return p;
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

} // namespace vk::split
