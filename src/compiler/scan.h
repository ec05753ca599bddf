// The compiler's byte scans: the end of a line among the loaded bytes, the
// end of a token, the end of a quoted part (with its hash), and the count
// of a line's tokens.
//
// Each scan has a plain form, portable C++ that reads a word of eight
// bytes at a time, compiled in every build and used by the tests as the
// model. Where a load target of the benchmarks needs it, a scan has one
// vector form too, which the build takes instead (docs/performance.md gives
// the figures that keep each one):
//
//   the quoted part, the token count   16-byte vectors (SSE2, which every
//                                      x86-64 has): chosen when compiling
//   the line end                       32 bytes at a time (AVX2): chosen at
//                                      the first scan, by asking the
//                                      processor; the plain form elsewhere
//
// -DVK_VECTOR_SCANS=0 builds the plain forms alone.
//
// The scans read past what they look for: a word or a vector that holds
// the stop is read whole. Their callers keep slack after the bytes:
// ScanSlack after the n bytes of FindLineStop, TokenSlack (workarea.h)
// after a line's NUL.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compiler/compiler.h"
#include "compiler/hash.h"

#if !defined(VK_VECTOR_SCANS)
#if defined(__SSE2__)
#define VK_VECTOR_SCANS 1
#else
#define VK_VECTOR_SCANS 0
#endif
#endif

#if VK_VECTOR_SCANS && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VK_WIDE_SCANS 1
#include <immintrin.h>
#else
#define VK_WIDE_SCANS 0
#endif

namespace vk::scan {

#if VK_WIDE_SCANS
// The processor's answer to question leaf (and subleaf): eax, ebx, ecx, edx.
inline void AskProcessor(unsigned leaf, unsigned subleaf, unsigned answer[4]) {
    __asm__ volatile("cpuid" : "=a"(answer[0]), "=b"(answer[1]), "=c"(answer[2]), "=d"(answer[3]) : "a"(leaf), "c"(subleaf));
}

// Whether the processor and the system give 32-byte vectors (AVX2): asked
// once, at the first scan that can take them, so that a start that loads
// no script never asks (on a virtual machine each question is a trap).
inline bool WideVectors() {
    static const bool wide = [] {
        unsigned r[4];
        // A processor with AVX answers question 7 too.
        AskProcessor(1, 0, r);
        constexpr unsigned Xsave = 1u << 27, Avx = 1u << 28, Avx2 = 1u << 5;
        if ((r[2] & Xsave) == 0 || (r[2] & Avx) == 0) return false;
        unsigned low, high;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        if ((low & 6u) != 6u) return false; // the system keeps the vector registers
        AskProcessor(7, 0, r);
        return (r[1] & Avx2) != 0;
    }();
    return wide;
}
#endif

inline uint64_t LoadWord(const char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}
inline uint64_t LoadWord(const uint8_t* p) { return LoadWord(reinterpret_cast<const char*>(p)); }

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

// ---- the end of a line ------------------------------------------------------

// The first line feed or Ctrl-Z among the n bytes at p (n > 0), and
// whether a byte above 0x7F comes before it. The bytes after the n need
// ScanSlack bytes of room.
constexpr size_t ScanSlack = 64;

struct LineStop {
    size_t at; // n when there is none
    bool high;
};

// A line feed (0x0A) and a Ctrl-Z (0x1A) differ in bit 4 alone: a byte is
// one of them when it is 0x1A with that bit set.
constexpr uint8_t StopBit = 0x10;

inline LineStop FindLineStopPlain(const uint8_t* p, size_t n) {
    uint64_t highs = 0; // the high bits of the words passed
    for (size_t i = 0;; i += sizeof(uint64_t)) {
        uint64_t word = LoadWord(p + i);
        size_t left = n - i;
        uint64_t inside = left >= sizeof word ? ~0ull : (1ull << (8 * left)) - 1;
        // A false hit of ZeroBytes lies only after a true one: the first is exact.
        uint64_t stops = ZeroBytes((word | StopBit * Ones) ^ 0x1A * Ones) & inside;
        uint64_t high = word & HighBits & inside;
        if (stops != 0) {
            unsigned bit = unsigned(std::countr_zero(stops));
            uint64_t before = (1ull << (bit & ~7u)) - 1;
            return LineStop{i + bit / 8, highs != 0 || (high & before) != 0};
        }
        highs |= high;
        if (left <= sizeof word) return LineStop{n, highs != 0};
    }
}

#if VK_WIDE_SCANS
// Sixty-four bytes a round, as two 32-byte vectors, up to 63 past the n.
__attribute__((target("avx2"))) inline LineStop FindLineStopWide(const uint8_t* p, size_t n) {
    const __m256i stopBit = _mm256_set1_epi8(char(StopBit));
    const __m256i ctrlZ = _mm256_set1_epi8(0x1A);
    __m256i gathered = _mm256_setzero_si256(); // the high bits of the pieces passed
    for (size_t i = 0;; i += 64) {
        const auto* at = reinterpret_cast<const __m256i*>(p + i);
        __m256i a = _mm256_loadu_si256(at), b = _mm256_loadu_si256(at + 1);
        __m256i sa = _mm256_cmpeq_epi8(_mm256_or_si256(a, stopBit), ctrlZ);
        __m256i sb = _mm256_cmpeq_epi8(_mm256_or_si256(b, stopBit), ctrlZ);
        bool last = n - i <= 64;
        if (!last && _mm256_movemask_epi8(_mm256_or_si256(sa, sb)) == 0) {
            gathered = _mm256_or_si256(gathered, _mm256_or_si256(a, b));
            continue;
        }
        bool before = _mm256_movemask_epi8(gathered) != 0;
        uint64_t inside = last ? ~0ull >> (64 - (n - i)) : ~0ull;
        uint64_t found = (uint64_t(unsigned(_mm256_movemask_epi8(sa))) |
                          uint64_t(unsigned(_mm256_movemask_epi8(sb))) << 32) & inside;
        uint64_t highs = uint64_t(unsigned(_mm256_movemask_epi8(a))) | uint64_t(unsigned(_mm256_movemask_epi8(b))) << 32;
        if (found != 0) {
            unsigned k = unsigned(std::countr_zero(found));
            return LineStop{i + k, before || (highs & ((1ull << k) - 1)) != 0};
        }
        return LineStop{n, before || (highs & inside) != 0};
    }
}
#endif

// Within one round of 64 bytes the plain form does as well: a script that
// short never asks the processor.
inline LineStop FindLineStop(const uint8_t* p, size_t n) {
#if VK_WIDE_SCANS
    if (n > 64 && WideVectors()) return FindLineStopWide(p, n);
#endif
    return FindLineStopPlain(p, n);
}

// ---- the end of a quoted part -----------------------------------------------

// The end of a quoted part whose text starts at p: its closing quote or
// the line's NUL; *part gets the text's hash (HashBytes) and length.
inline char* QuotedEndPlain(char* p, QuotedPart* part) {
    char* const text = p;
    uint64_t stops;
    while ((stops = QuoteOrEnd(LoadWord(p))) == 0) p += sizeof(uint64_t);
    p += unsigned(std::countr_zero(stops)) / 8;
    part->hash = HashWithSlack(text, size_t(p - text));
    part->length = uint16_t(p - text);
    return p;
}

#if VK_VECTOR_SCANS
// Sixteen bytes of 0xFF, then sixteen zeros: the 16 bytes from 16 - k on
// keep the first k bytes of a piece.
alignas(16) constexpr uint8_t KeepFirst[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Sixty-four bytes a round, the blocks of the hash added up as the text is
// read; it reads up to 63 bytes past the NUL. A byte is a quote or the NUL
// when the smaller of it and it xor the quote is 0.
inline char* QuotedEndVector(char* p, QuotedPart* part) {
    char* const text = p;
    const __m128i quote = _mm_set1_epi8('"'), zeros = _mm_setzero_si128();
    auto least = [&](__m128i bytes) { return _mm_min_epu8(_mm_xor_si128(bytes, quote), bytes); };
    __m128i lo = zeros, weighed = zeros;
    __m128i block[4];
    for (;; p += 64) {
        for (int i = 0; i < 4; ++i) block[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        __m128i any = _mm_min_epu8(_mm_min_epu8(least(block[0]), least(block[1])),
                                   _mm_min_epu8(least(block[2]), least(block[3])));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zeros)) != 0) break;
        for (const __m128i& b : block) {
            lo = _mm_add_epi64(lo, b);
            weighed = _mm_add_epi64(weighed, lo);
        }
    }
    // The blocks that hold bytes of the text, the bytes past it masked off.
    for (int i = 0;; ++i) {
        unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(least(block[i]), zeros)));
        unsigned k = found == 0 ? 16 : unsigned(std::countr_zero(found));
        __m128i b = k == 16 ? block[i] : _mm_and_si128(block[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(KeepFirst + 16 - k)));
        if (k != 0) {
            lo = _mm_add_epi64(lo, b);
            weighed = _mm_add_epi64(weighed, lo);
        }
        if (found != 0) {
            p += 16 * unsigned(i) + k;
            break;
        }
    }
    BlockSums sums;
    sums.lo = uint64_t(_mm_cvtsi128_si64(lo));
    sums.hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    sums.weighedLo = uint64_t(_mm_cvtsi128_si64(weighed));
    sums.weighedHi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(weighed, weighed)));
    part->hash = FinishHash(sums, size_t(p - text));
    part->length = uint16_t(p - text);
    return p;
}
#endif

inline char* QuotedEnd(char* p, QuotedPart* part) {
#if VK_VECTOR_SCANS
    return QuotedEndVector(p, part);
#else
    return QuotedEndPlain(p, part);
#endif
}

// ---- the end of a token and the count of tokens -----------------------------

// The end of the token that starts at p (the delimiter or NUL after it),
// read a word at a time: a token ends at a delimiter outside double
// quotes, or at the NUL. A quote in it sets *quoted, and *first gets the
// text of its first quoted part. The byte that stopped a word is taken
// from the word itself, so that what comes next does not wait for another
// load.
inline char* TokenEnd(char* p, bool* quoted, QuotedPart* first) {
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
        QuotedPart part;
        p = QuotedEnd(p, &part);
        if (!*quoted) *first = part;
        *quoted = true;
        if (*p == '\0') return p;
        ++p;
    }
}

// Calls take(start, end, quoted, first) for each token of the line from p
// on, numbering them from count, with what TokenEnd tells of it; take may
// end the token in place (write a NUL over its delimiter). Returns the
// count, or MaxTokens + 1 at a token past the table.
template <typename Take>
inline int EachToken(char* p, int count, Take take) {
    for (;;) {
        while (Classes.of[uint8_t(*p)] == Delimiter) ++p;
        if (*p == '\0') return count;
        if (count == MaxTokens) return MaxTokens + 1;
        bool quoted = false;
        QuotedPart first{0, 0};
        char* end = TokenEnd(p, &quoted, &first);
        bool last = *end == '\0';
        take(count, p, end, quoted, first);
        ++count;
        if (last) return count;
        p = end + 1;
    }
}

// The tokens of the line from p on (p follows a delimiter or starts the
// line), counted from count: the count, or MaxTokens + 1 for too many.
inline int CountTokensPlain(char* p, int count) {
    return EachToken(p, count, [](int, char*, char*, bool, const QuotedPart&) {});
}

#if VK_VECTOR_SCANS
// The bits set in a 16-bit mask (std::popcount is a library call on
// processors without the instruction).
constexpr int BitCount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

// The tokens are the plain bytes after a delimiter, sixteen at a time:
// whole pieces count them in byte lanes (a lane gains one a piece, and a
// line has at most 16 pieces); the piece with the NUL counts from bit
// masks. A line with a double quote is counted by the plain form. It reads
// up to 15 bytes past the line's NUL.
inline int CountTokensVector(char* p, int count) {
    char* const start = p;
    const __m128i zeros = _mm_setzero_si128();
    __m128i lanes = zeros;  // starts counted so far, per lane
    __m128i quotes = zeros; // any double quote so far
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
            return CountTokensPlain(start, count);
        __m128i sums = _mm_sad_epu8(lanes, zeros);
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
        count += BitCount16(unsigned(_mm_movemask_epi8(starts)) & valid);
        return count > MaxTokens ? MaxTokens + 1 : count;
    }
}
#endif

inline int CountTokens(char* p, int count) {
#if VK_VECTOR_SCANS
    return CountTokensVector(p, count);
#else
    return CountTokensPlain(p, count);
#endif
}

} // namespace vk::scan
