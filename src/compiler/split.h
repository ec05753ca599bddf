// The tokenizer's scan, shared by Tokenize and the loader's line compiler:
// a line is split in place, a word of bytes at a time.
#pragma once

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VK_WIDE_VECTORS 1 // 32-byte variants, chosen at run time
#if defined(__GLIBC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VK_LIBC_CPU_FEATURES 1
#endif
#endif

#include "compiler/compiler.h"

namespace vk::split {

#if defined(VK_WIDE_VECTORS)
// Whether the processor has the 32-byte vectors (and the bit count that
// comes with them); asked once. The C library has asked the processor
// already, at its own start; its answer is read where it offers one, since
// the compiler's own check asks again in a constructor that every start
// pays for, and on a virtual machine each question is a trap.
inline bool WideVectors() {
#if defined(VK_LIBC_CPU_FEATURES)
    static const bool wide = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#endif
    return wide;
}
#endif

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

// The two halves are mixed side by side and joined at the end, so that a
// short text waits on few multiplications in a row.
inline uint32_t FinishHash(const BlockSums& sums, size_t length) {
    constexpr uint64_t Other = 0xC2B2AE3D27D4EB4Full;
    uint64_t left = (sums.lo ^ length) * HashMultiplier;
    uint64_t right = (sums.hi ^ (uint64_t(length) << 32)) * Other;
    // A text of one block has equal sums: they are mixed in only for longer ones.
    if (length > 2 * sizeof(uint64_t)) {
        left = (left ^ (left >> 29) ^ sums.weighedLo) * HashMultiplier;
        right = (right ^ (right >> 31) ^ sums.weighedHi) * Other;
    }
    uint64_t h = (left ^ std::rotl(right, 31)) * HashMultiplier;
    h ^= h >> 29;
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

// The block sums held in two vectors of two lanes, the blocks added up and
// the running sums added up.
inline BlockSums SumsOf(__m128i lo, __m128i weighed) {
    BlockSums sums;
    sums.lo = uint64_t(_mm_cvtsi128_si64(lo));
    sums.hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lo, lo)));
    sums.weighedLo = uint64_t(_mm_cvtsi128_si64(weighed));
    sums.weighedHi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(weighed, weighed)));
    return sums;
}
#endif

// The end of a quoted part whose text starts at p: its closing quote or
// the line's NUL, read sixteen bytes at a time where the processor can;
// *part gets the text's hash and length.
inline char* QuotedEnd(char* p, QuotedPart* part) {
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
    part->hash = FinishHash(SumsOf(lo, weighed), size_t(p - text));
#else
    uint64_t word, stops;
    while ((stops = QuoteOrEnd(word = LoadWord(p))) == 0) p += sizeof(uint64_t);
    p += unsigned(std::countr_zero(stops)) / 8;
    part->hash = HashWithSlack(text, size_t(p - text));
#endif
    part->length = uint16_t(p - text);
    return p;
}

#if defined(VK_WIDE_VECTORS)
// Thirty-two bytes of 0xFF, then thirty-two zeros.
alignas(32) constexpr uint8_t KeepFirstWide[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// QuotedEnd 32 bytes at a time (two blocks of the hash); it reads up to 31
// bytes past the NUL.
__attribute__((target("avx2"))) inline char* QuotedEndWide(char* p, QuotedPart* part) {
    char* const text = p;
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i zeros = _mm256_setzero_si256();
    __m128i lo = _mm_setzero_si128(), weighed = _mm_setzero_si128();
    __m256i bytes;
    unsigned found;
    for (;; p += 32) {
        bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        found = unsigned(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, zeros))));
        if (found != 0) break;
        lo = _mm_add_epi64(lo, _mm256_castsi256_si128(bytes));
        weighed = _mm_add_epi64(weighed, lo);
        lo = _mm_add_epi64(lo, _mm256_extracti128_si256(bytes, 1));
        weighed = _mm_add_epi64(weighed, lo);
    }
    // The piece with the end: a block is added only where the text has
    // bytes of it, the bytes past the text masked off.
    unsigned k = unsigned(std::countr_zero(found));
    bytes = _mm256_and_si256(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(KeepFirstWide + 32 - k)));
    if (k > 0) {
        lo = _mm_add_epi64(lo, _mm256_castsi256_si128(bytes));
        weighed = _mm_add_epi64(weighed, lo);
    }
    if (k > 16) {
        lo = _mm_add_epi64(lo, _mm256_extracti128_si256(bytes, 1));
        weighed = _mm_add_epi64(weighed, lo);
    }
    p += k;
    part->hash = FinishHash(SumsOf(lo, weighed), size_t(p - text));
    part->length = uint16_t(p - text);
    return p;
}
#endif

// The end of the token that starts at p (the delimiter or NUL after it),
// read a word at a time (a quoted part sixteen bytes at a time): a token ends at a delimiter outside double quotes,
// or at the NUL. A quote in it sets *quoted, and *first gets the text of
// its first quoted part. No word read starts past the line's NUL (a piece
// of a quoted part may end 15 bytes past it, 31 with 32-byte vectors). The
// byte that stopped a word is taken from the word itself,
// so that what comes next does not wait for another load.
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
#if defined(VK_WIDE_VECTORS)
        p = WideVectors() ? QuotedEndWide(p, &part) : QuotedEnd(p, &part);
#else
        p = QuotedEnd(p, &part);
#endif
        if (!*quoted) *first = part;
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
        QuotedPart first{0, 0};
        char* end = TokenEnd(p, &quoted, &first);
        if (Write) {
            w.tokens[count] = p;
            facts->length[count] = uint16_t(end - p);
            facts->quoted |= uint64_t(quoted) << count;
            facts->firstQuoted[count] = first;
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
// to SplitFrom. It reads up to 15 bytes past the line's NUL (31 with the
// 32-byte vectors).
inline int CountTokens(char* p, int count);
inline int CountTokensNarrow(char* p, int count);

// The bits set in a 16-bit mask (std::popcount is a library call on
// processors without the instruction).
constexpr int BitCount16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return int((x + (x >> 8)) & 0x1Fu);
}

#if defined(VK_WIDE_VECTORS)
// CountTokens 32 bytes at a time; it reads up to 31 bytes past the NUL.
__attribute__((target("avx2,popcnt"))) inline int CountTokensWide(char* p, int count) {
    char* const start = p;
    const __m256i zeros = _mm256_setzero_si256();
    __m256i lanes = zeros;  // starts counted so far, per lane
    __m256i quotes = zeros; // any double quote so far
    __m256i previous = _mm256_set_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0); // its last byte: p follows a delimiter
    for (;; p += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i zero = _mm256_cmpeq_epi8(bytes, zeros);
        __m256i delimiter = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                                            _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(','))),
                                            _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t')));
        // Each byte's neighbour before it, the last of the piece before
        // carried into the first.
        __m256i after = _mm256_alignr_epi8(delimiter, _mm256_permute2x128_si256(previous, delimiter, 0x21), 15);
        __m256i starts = _mm256_andnot_si256(_mm256_or_si256(delimiter, zero), after);
        __m256i quote = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"'));
        unsigned end = unsigned(_mm256_movemask_epi8(zero));
        if (end == 0) {
            lanes = _mm256_sub_epi8(lanes, starts);
            quotes = _mm256_or_si256(quotes, quote);
            previous = delimiter;
            continue;
        }
        unsigned valid = (end & (0u - end)) - 1; // the bytes before the NUL
        if (_mm256_movemask_epi8(quotes) != 0 || (unsigned(_mm256_movemask_epi8(quote)) & valid) != 0)
            return SplitFrom<false>(start, count, nullptr);
        __m256i sums = _mm256_sad_epu8(lanes, zeros);
        __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        count += int(_mm_cvtsi128_si64(half) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
        count += __builtin_popcount(unsigned(_mm256_movemask_epi8(starts)) & valid);
        return count > MaxTokens ? MaxTokens + 1 : count;
    }
}
#endif

inline int CountTokensNarrow(char* p, int count) {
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

inline int CountTokens(char* p, int count) {
#if defined(VK_WIDE_VECTORS)
    if (WideVectors()) return CountTokensWide(p, count);
#endif
    return CountTokensNarrow(p, count);
}

// Finding the end of a line read in place, for the loader.
// The first line feed or Ctrl-Z among the n bytes at p (n > 0), and
// whether a byte above 0x7F comes before it. Where the processor can, it
// reads pieces of 64 bytes (as 16- or 32-byte vectors), up to 63 past the
// n: the buffer must have ScanSlack bytes of room after them.
constexpr size_t ScanSlack = 64;

struct LineStop {
    size_t at; // n when there is none
    bool high;
};

// A line feed (0x0A) and a Ctrl-Z (0x1A) differ in bit 4 alone: a byte is
// one of them when it is 0x1A with that bit set.
constexpr char StopBit = 0x10;

// The search's verdict on the piece of 64 bytes at i, from the bits of
// its stops and of its high bytes, when the search ends there: at its
// first stop within the n bytes, or at n in the last piece. before: a
// high byte came in the pieces passed.
inline bool StopInPiece(uint64_t found, uint64_t highs, size_t i, size_t n, bool before, LineStop* stop) {
    bool last = n - i <= 64;
    uint64_t inside = last ? ~0ull >> (64 - (n - i)) : ~0ull;
    found &= inside;
    if (found != 0) {
        unsigned k = unsigned(std::countr_zero(found));
        *stop = LineStop{i + k, before || (highs & ((1ull << k) - 1)) != 0};
        return true;
    }
    if (!last) return false;
    *stop = LineStop{n, before || (highs & inside) != 0};
    return true;
}

#if defined(VK_WIDE_VECTORS)
__attribute__((target("avx2"))) inline LineStop FindLineStopWide(const uint8_t* p, size_t n) {
    const __m256i stopBit = _mm256_set1_epi8(StopBit);
    const __m256i ctrlZ = _mm256_set1_epi8(0x1A);
    __m256i gathered = _mm256_setzero_si256();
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
        uint64_t found = uint64_t(unsigned(_mm256_movemask_epi8(sa))) | uint64_t(unsigned(_mm256_movemask_epi8(sb))) << 32;
        uint64_t highs = uint64_t(unsigned(_mm256_movemask_epi8(a))) | uint64_t(unsigned(_mm256_movemask_epi8(b))) << 32;
        LineStop stop;
        if (StopInPiece(found, highs, i, n, _mm256_movemask_epi8(gathered) != 0, &stop)) return stop;
        gathered = _mm256_or_si256(gathered, _mm256_or_si256(a, b));
    }
}
#endif

inline LineStop FindLineStopNarrow(const uint8_t* p, size_t n) {
#if defined(__SSE2__)
    auto stops = [](__m128i bytes) {
        return _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(StopBit)), _mm_set1_epi8(0x1A));
    };
    auto bits = [](__m128i a, __m128i b, __m128i c, __m128i d) {
        return uint64_t(unsigned(_mm_movemask_epi8(a))) | uint64_t(unsigned(_mm_movemask_epi8(b))) << 16 |
               uint64_t(unsigned(_mm_movemask_epi8(c))) << 32 | uint64_t(unsigned(_mm_movemask_epi8(d))) << 48;
    };
    // The high bits of the whole pieces passed, gathered and looked at once.
    __m128i gathered = _mm_setzero_si128();
    for (size_t i = 0;; i += 64) {
        const auto* at = reinterpret_cast<const __m128i*>(p + i);
        __m128i a = _mm_loadu_si128(at), b = _mm_loadu_si128(at + 1);
        __m128i c = _mm_loadu_si128(at + 2), d = _mm_loadu_si128(at + 3);
        __m128i sa = stops(a), sb = stops(b), sc = stops(c), sd = stops(d);
        bool last = n - i <= 64;
        if (!last && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(sa, sb), _mm_or_si128(sc, sd))) == 0) {
            gathered = _mm_or_si128(gathered, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
            continue;
        }
        LineStop stop;
        if (StopInPiece(bits(sa, sb, sc, sd), bits(a, b, c, d), i, n, _mm_movemask_epi8(gathered) != 0, &stop)) {
            return stop;
        }
        gathered = _mm_or_si128(gathered, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
#else
    size_t i = 0;
    bool high = false;
    for (; i < n && p[i] != '\n' && p[i] != 0x1A; ++i) high |= p[i] >= 0x80;
    return LineStop{i, high};
#endif
}

inline LineStop FindLineStop(const uint8_t* p, size_t n) {
#if defined(VK_WIDE_VECTORS)
    if (WideVectors()) return FindLineStopWide(p, n);
#endif
    return FindLineStopNarrow(p, n);
}

} // namespace vk::split
