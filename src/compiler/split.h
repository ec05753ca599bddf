// The tokenizer's split in place, shared by TokenizeInPlace and the
// loader's line compiler: the tokens of a line found by the scans of
// compiler/scan.h, each ended by a NUL written over its delimiter.
#pragma once

#include "compiler/compiler.h"
#include "compiler/scan.h"

namespace vk::split {

// Splits the line from p on into tokens from number count on, as
// TokenizeInPlace does: the token table points at them, and *facts gets
// each one's length and first quoted part. The delimiter after each token
// is kept in facts->ended, so that the line can be put back as it was
// (Unsplit). Returns the count, or MaxTokens + 1.
inline int SplitFrom(char* p, int count, LineTokens* facts) {
    WorkArea& w = *workArea;
    return scan::EachToken(p, count, [&](int i, char* start, char* end, bool quoted, const QuotedPart& first) {
        w.tokens[i] = start;
        facts->length[i] = uint16_t(end - start);
        facts->quoted |= uint64_t(quoted) << i;
        facts->firstQuoted[i] = first;
        facts->ended[i] = *end;
        *end = '\0';
    });
}

// Writes back the delimiters that splitting the first n tokens (at most
// MaxTokens) of line ended with a NUL: the line reads as it did before.
inline void Unsplit(char* line, int n, const LineTokens& facts) {
    WorkArea& w = *workArea;
    for (int i = 0; i < n && i < MaxTokens; ++i) line[(w.tokens[i] - line) + facts.length[i]] = facts.ended[i];
}

} // namespace vk::split
