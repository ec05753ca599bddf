// The tokenizer, the operand conversions and the string pool.
#include <bit>
#include <cstring>

#include "compiler/compiler.h"

namespace vk {

bool EqualsFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        uint8_t x = FoldByte(uint8_t(*a));
        if (x != FoldByte(uint8_t(*b))) return false;
        if (x == 0) return true;
    }
}

namespace {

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

// Copies the token at *text to out and moves *text to the byte after it. A
// token ends at a delimiter outside double quotes; the quotes stay part of
// it. False when its text would pass last (the byte the table's final NUL
// needs).
bool CopyToken(const char** text, char** out, const char* last) {
    const char* p = *text;
    char* o = *out;
    for (;;) {
        // Outside quotes: up to a delimiter, a quote or the end.
        uint8_t k;
        while ((k = Classes.of[uint8_t(*p)]) == Plain) {
            if (o >= last) return false;
            *o++ = *p++;
        }
        if (k != Quote) break;
        // A quoted part, its quotes included: up to the closing quote or the end.
        do {
            if (o >= last) return false;
            *o++ = *p++;
        } while (*p != '"' && *p != '\0');
        if (*p == '\0') break;
        if (o >= last) return false;
        *o++ = *p++;
    }
    *o++ = '\0';
    *text = p;
    *out = o;
    return true;
}

constexpr uint64_t Ones = 0x0101010101010101ull;

// Every byte that ends a run of plain bytes (a delimiter, a quote, the
// NUL) is below ','; so are a few plain ones, which the byte loop takes.
constexpr uint8_t FirstAboveStops = ',' + 1;
static_assert(FirstAboveStops <= 0x80, "the word test holds for limits up to 0x80");

// The high bit of the first byte of x below FirstAboveStops (and maybe of
// later ones), or 0 when there is none.
constexpr uint64_t StopBytes(uint64_t x) { return (x - FirstAboveStops * Ones) & ~x & (0x80 * Ones); }

// CopyToken for a text that fits the table: plain bytes are moved eight
// at a time while a whole word can be read before readEnd (the end of the
// text's NUL, or past it where more bytes may be read). The word written
// past a token's end stays within the table, since the tokens never take
// more bytes than the text before them.
void CopyFittingToken(const char** text, char** out, const char* readEnd) {
    const char* p = *text;
    char* o = *out;
    for (;;) {
        while (p + sizeof(uint64_t) <= readEnd) {
            uint64_t word;
            memcpy(&word, p, sizeof word);
            memcpy(o, &word, sizeof word);
            uint64_t stops = StopBytes(word);
            if (stops == 0) {
                p += sizeof word;
                o += sizeof word;
                continue;
            }
            size_t plain = size_t(std::countr_zero(stops)) / 8;
            p += plain;
            o += plain;
            break;
        }
        uint8_t k = Classes.of[uint8_t(*p)];
        if (k == Plain) {
            *o++ = *p++;
            continue;
        }
        if (k != Quote) break;
        // A quoted part, its quotes included: up to the closing quote or the end.
        do {
            *o++ = *p++;
        } while (*p != '"' && *p != '\0');
        if (*p == '\0') break;
        *o++ = *p++;
    }
    *o++ = '\0';
    *text = p;
    *out = o;
}

// Splits the text of length bytes as Tokenize does; words may be read up
// to readEnd when the text fits the table.
int TokenizeUpTo(const char* text, size_t length, const char* readEnd) {
    WorkArea& w = *workArea;
    char* out = w.tokenText;
    char* const last = w.tokenText + TokenTextSize - 1;
    // The tokens and their NULs never take more bytes than the text and its
    // NUL, so a text that fits (every line the loader reads) needs no
    // check per byte.
    bool fits = length + sizeof(uint64_t) <= size_t(TokenTextSize);
    int count = 0;
    const char* p = text;
    for (;;) {
        while (Classes.of[uint8_t(*p)] == Delimiter) ++p;
        if (*p == '\0') break;
        if (count == MaxTokens) return MaxTokens + 1;
        char* start = out;
        // A longer text is refused like a line of too many tokens.
        if (fits) {
            CopyFittingToken(&p, &out, readEnd);
        } else if (!CopyToken(&p, &out, last)) {
            return MaxTokens + 1;
        }
        w.tokens[count++] = start;
    }
    return count;
}

} // namespace

int Tokenize(const char* text) {
    size_t length = strlen(text);
    return TokenizeUpTo(text, length, text + length + 1);
}

int TokenizeWithSlack(const char* text, size_t length) {
    return TokenizeUpTo(text, length, text + length + 1 + TokenSlack);
}

void CopyPrefix(char* destination, const char* source, size_t n) {
    size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) destination[i] = source[i];
    for (; i <= n; ++i) destination[i] = '\0';
}

namespace {

// N when the token is prefix (any letter case) and one digit from first to
// '9', five bytes in all. Each byte is looked at only while the ones before
// it matched, so a shorter token ends the test at its NUL.
int VariableOf(const char* token, const char* prefix, char first) {
    for (int i = 0; i < 4; ++i) {
        if (FoldByte(uint8_t(token[i])) != uint8_t(prefix[i])) return -1;
    }
    char digit = token[4];
    if (digit < first || digit > '9' || token[5] != '\0') return -1;
    return digit - '0';
}

// Copies at most MaxTextLength bytes of text into a TextSize buffer.
void CopyText(char* buffer, const char* text) {
    size_t n = 0;
    for (; n < size_t(MaxTextLength) && text[n] != '\0'; ++n) buffer[n] = text[n];
    buffer[n] = '\0';
}

} // namespace

int TextVariableOf(const char* token) { return VariableOf(token, "@var", '0'); }
int NumericVariableOf(const char* token) { return VariableOf(token, "@num", '1'); }

int16_t LiteralValue(const char* text) {
    uint16_t value = 0; // arithmetic modulo 65536, as the value is reduced
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = uint16_t(value * 10u + uint16_t(*p - '0'));
    }
    return int16_t(value);
}

int16_t NumericValue(const char* token) {
    if (token[0] == '\0') return -1;
    int n = NumericVariableOf(token);
    if (n > 0) return workArea->nums[n];
    return LiteralValue(token);
}

NumericOperand NumericOperandOf(const char* token) {
    int n = NumericVariableOf(token);
    if (n > 0) return NumericOperand(-10 * n);
    int16_t v = LiteralValue(token);
    return v < 0 ? NumericOperand(-1) : v;
}

namespace {

constexpr uint32_t HashStart = 2166136261u;
constexpr uint32_t HashStep(uint32_t h, uint8_t c) { return (h ^ c) * 16777619u; }

uint32_t HashText(const char* text, size_t* length) {
    uint32_t h = HashStart;
    const char* p = text;
    for (; *p != '\0'; ++p) h = HashStep(h, uint8_t(*p));
    *length = size_t(p - text);
    return h;
}

// StripQuotes, also giving the length of the text stored and, when hashed,
// the hash HashText would give it.
template <bool hashed>
size_t StripQuotesInto(const char* token, char* buffer, uint32_t* hash) {
    size_t n = 0;
    int quotes = 0;
    uint32_t h = HashStart;
    for (const char* p = token; *p != '\0' && n < size_t(MaxTextLength); ++p) {
        if (*p == '"') {
            if (++quotes == 2) break;
            continue;
        }
        buffer[n++] = *p;
        if (hashed) h = HashStep(h, uint8_t(*p));
    }
    buffer[n] = '\0';
    if (hashed) *hash = h;
    return n;
}

// InternString for a text whose length and hash are known.
StringSlot InternHashed(const char* text, size_t length, uint32_t hash) {
    WorkArea& w = *workArea;
    // The index starts afresh while no text is interned (a load begins).
    // An entry is trusted only after its slot's text compares equal.
    if (w.slotCount == FirstLiteralSlot) memset(w.internIndex, 0, sizeof w.internIndex);
    uint32_t i = hash % InternIndexSize;
    // Loads fill fewer than half the entries; the bound only guards a
    // table whose slots were changed behind the index's back.
    for (uint32_t probe = 0; probe < uint32_t(InternIndexSize) && w.internIndex[i] != 0;
         ++probe, i = (i + 1) % InternIndexSize) {
        uint16_t s = w.internIndex[i];
        if (s < w.slotCount && strcmp(w.slots[s], text) == 0) return StringSlot(s);
    }
    if (length + w.poolUsed + 1 > size_t(PoolSize)) return -1;
    if (w.slotCount == MaxSlots) return -1;
    char* place = w.pool + w.poolUsed;
    memcpy(place, text, length + 1);
    w.internIndex[i] = w.slotCount;
    w.slots[w.slotCount++] = place;
    w.poolUsed = uint16_t(w.poolUsed + length + 1);
    return StringSlot(w.slotCount - 1);
}

} // namespace

void StripQuotes(const char* token, char* buffer) { StripQuotesInto<false>(token, buffer, nullptr); }

int TextValue(const char* token, char* buffer) {
    buffer[0] = '\0';
    if (token[0] == '\0') return 0;
    int n = TextVariableOf(token);
    if (n >= 0) {
        CopyText(buffer, workArea->vars[n]);
    } else {
        StripQuotes(token, buffer);
    }
    return 1;
}

StringSlot StringOperand(const char* token) {
    int n = TextVariableOf(token);
    if (n >= 0) return StringSlot(n);
    // A token without quotes is its own text: it is interned from where it lies.
    uint32_t hash = HashStart;
    const char* p = token;
    for (; *p != '\0' && *p != '"'; ++p) hash = HashStep(hash, uint8_t(*p));
    size_t length = size_t(p - token);
    if (*p == '\0' && length <= size_t(MaxTextLength)) return InternHashed(token, length, hash);
    char text[TextSize];
    length = StripQuotesInto<true>(token, text, &hash);
    return InternHashed(text, length, hash);
}

StringSlot InternString(const char* text) {
    size_t length;
    uint32_t hash = HashText(text, &length);
    return InternHashed(text, length, hash);
}

} // namespace vk
