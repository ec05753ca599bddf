// The tokenizer, the operand conversions and the string pool.
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "compiler/split.h"

namespace vk {

bool EqualsFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        uint8_t x = FoldByte(uint8_t(*a));
        if (x != FoldByte(uint8_t(*b))) return false;
        if (x == 0) return true;
    }
}

int TokenizeInPlace(char* line, LineTokens* facts) {
    facts->quoted = 0;
    facts->cuts = 0;
    return split::SplitFrom(line, 0, facts);
}

int Tokenize(const char* text) {
    // The text is split in a copy in the token table, which leaves the
    // split its slack after the longest text it takes.
    WorkArea& w = *workArea;
    size_t length = strnlen(text, TokenTextSize);
    if (length >= size_t(TokenTextSize)) return MaxTokens + 1;
    memcpy(w.tokenText, text, length + 1);
    LineTokens facts;
    return TokenizeInPlace(w.tokenText, &facts);
}

void CopyText(char* destination, const char* source) {
    size_t n = MeasuredCut(source, MaxTextLength);
    memmove(destination, source, n);
    destination[n] = '\0';
}

void CopyPrefix(char* destination, const char* source, size_t n) {
    size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) destination[i] = source[i];
    for (; i <= n; ++i) destination[i] = '\0';
}

// A variable name is five bytes: looking at six at most finds its end.
int TextVariableOf(const char* token) { return VariableDigit(token, strnlen(token, 6), VarPrefix, '0'); }
int NumericVariableOf(const char* token) { return VariableDigit(token, strnlen(token, 6), NumPrefix, '1'); }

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

NumericOperand NumericOperandOf(const char* token) { return NumericOperandOf(token, strnlen(token, 6)); }

namespace {

// StripQuotes, also giving the length of the text stored.
size_t StripQuotesInto(const char* token, char* buffer) {
    size_t n = 0;
    int quotes = 0;
    for (const char* p = token; *p != '\0' && n < size_t(TextSize - 1); ++p) {
        if (*p == '"') {
            if (++quotes == 2) break;
            continue;
        }
        buffer[n++] = *p;
    }
    buffer[n] = '\0';
    if (n > size_t(MaxTextLength)) n = MeasuredCut(buffer, MaxTextLength);
    buffer[n] = '\0';
    return n;
}

} // namespace

StringSlot InternText(const char* text, size_t length, uint32_t hash) {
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
        if (s < w.slotCount && w.internLengths[i] == length && memcmp(w.slots[s], text, length) == 0 &&
            w.slots[s][length] == '\0') {
            return StringSlot(s);
        }
    }
    // The pool's limit counts the texts' measure; its room, their bytes.
    size_t measure = MeasureBytes(text, length);
    if (measure + w.poolUsed + 1 > size_t(PoolSize)) return -1;
    if (w.slotCount == MaxSlots) return -1;
    if (w.slotCount == FirstLiteralSlot) w.poolBytes = 0;
    if (length + w.poolBytes + 1 > size_t(PoolRoom)) return -1;
    char* place = w.pool + w.poolBytes;
    memcpy(place, text, length);
    place[length] = '\0';
    w.internIndex[i] = w.slotCount;
    w.internLengths[i] = uint16_t(length);
    w.slots[w.slotCount++] = place;
    w.poolUsed = uint16_t(w.poolUsed + measure + 1);
    w.poolBytes += uint32_t(length + 1);
    return StringSlot(w.slotCount - 1);
}

void StripQuotes(const char* token, char* buffer) { StripQuotesInto(token, buffer); }

StringSlot InternString(const char* text) {
    size_t length = strlen(text);
    return InternText(text, length, HashBytes(text, length));
}

} // namespace vk
