// The tokenizer's split in place, shared by TokenizeInPlace and the
// loader's line compiler: the tokens of a line found by the scans of
// compiler/scan.h, each ended by a NUL written over its delimiter.
#pragma once

#include "compiler/compiler.h"
#include "compiler/scan.h"

namespace vk::split {

// Splits the line from p on into tokens from number count on, as
// TokenizeInPlace does: the token table points at them, and *facts gets
// each one's length and first quoted part. Each delimiter written over is
// noted in facts (cuts), so that the line can be put back as it was
// (Unsplit). Returns the count, or MaxTokens + 1.
inline int SplitFrom(char* p, int count, LineTokens* facts) {
    WorkArea& w = *workArea;
    return scan::EachToken(p, count, [&](int i, char* start, char* end, bool quoted, const QuotedPart& first) {
        w.tokens[i] = start;
        facts->length[i] = uint16_t(end - start);
        facts->quoted |= uint64_t(quoted) << i;
        facts->firstQuoted[i] = first;
        if (*end != '\0') {
            facts->cutAt[facts->cuts] = end;
            facts->cutByte[facts->cuts++] = *end;
            *end = '\0';
        }
    });
}

// Writes back the delimiters that splitting wrote over: the line reads as
// it did before.
inline void Unsplit(const LineTokens& facts) {
    for (int i = 0; i < facts.cuts; ++i) *facts.cutAt[i] = facts.cutByte[i];
}

} // namespace vk::split
