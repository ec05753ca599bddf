// @if, @else and @endif: comparisons, the forward scans by level, the if-stack.
#include <cstring>

#include "compiler/compiler.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "common/texts.h"

namespace vk {

namespace {

// The verdict of operator op on the outcome c (-1, 0, +1) of a comparison:
// bit c + 1 of the operator's mask tells whether it holds.
Verdict VerdictOf(int c, int op) {
    static constexpr uint8_t holds[6] = {
        0b010, // ==
        0b101, // !=
        0b001, // <
        0b100, // >
        0b011, // <=
        0b110, // >=
    };
    if (op < 0 || op > 5) {
        return BadOperator;
    }
    return (holds[op] >> (c + 1)) & 1 ? Holds : Fails;
}

// FoldByte on each byte of a word: the letters A to Z get their bit 0x20.
constexpr uint64_t FoldWord(uint64_t x) {
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t High = 0x80 * Ones;
    uint64_t low = x & ~High; // no sum below carries into the next byte
    uint64_t atLeastA = low + (0x80 - 'A') * Ones;
    uint64_t aboveZ = low + (0x80 - 'Z' - 1) * Ones;
    uint64_t upper = atLeastA & ~aboveZ & ~x & High;
    return x | (upper >> 2);
}

} // namespace

Verdict CompareTexts(const char* left, int op, const char* right) {
    // Whole words while they agree once folded, within the shorter text;
    // from the first word that differs on, byte by byte.
    size_t leftLength = strlen(left), rightLength = strlen(right);
    size_t common = leftLength < rightLength ? leftLength : rightLength;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= common; i += sizeof(uint64_t)) {
        uint64_t x, y;
        memcpy(&x, left + i, sizeof x);
        memcpy(&y, right + i, sizeof y);
        if (x != y && FoldWord(x) != FoldWord(y)) break;
    }
    const auto* a = reinterpret_cast<const uint8_t*>(left) + i;
    const auto* b = reinterpret_cast<const uint8_t*>(right) + i;
    while (*a != 0 && FoldByte(*a) == FoldByte(*b)) {
        ++a;
        ++b;
    }
    uint8_t x = FoldByte(*a);
    uint8_t y = FoldByte(*b);
    return VerdictOf(x < y ? -1 : (x > y ? 1 : 0), op);
}

Verdict CompareNumbers(int16_t left, int op, int16_t right) {
    return VerdictOf(left < right ? -1 : (left > right ? 1 : 0), op);
}

uint16_t FrameFloor() { return FrameFloor(*workArea); }

bool IfOpenInFrame() { return workArea->ifDepth > FrameFloor(); }

uint16_t PopIf() {
    if (!IfOpenInFrame()) {
        return 0;
    }
    WorkArea& wa = *workArea;
    --wa.ifDepth;
    return wa.ifStack[wa.ifDepth];
}

void DropFrameIfs() { workArea->ifDepth = FrameFloor(); }

int16_t ExecIf(const ScriptRecord& r) {
    Verdict result = r.p3 == 0 ? CompareNumbers(OperandValue(r.p0), r.p1, OperandValue(r.p2))
                               : CompareTexts(SlotText(r.p0), r.p1, SlotText(r.p2));
    if (result == Holds) {
        if (!PushIf(r.level)) {
            return ReportLineError(Text(TextId::IfTooDeep));
        }
        return StepNext;
    }
    if (result == BadOperator) {
        return ReportLineError(Text(TextId::IfBadOperator));
    }
    // On to the first @else or @endif of its level, which the frame steps past.
    WorkArea& wa = *workArea;
    int16_t target = wa.targets[wa.pc];
    if (target == NoTarget) {
        return ReportLineError(Text(TextId::IfNoElseOrEndif)); // on the @if's own line
    }
    wa.pc = target;
    return StepNext;
}

int16_t ExecElse(const ScriptRecord& r) {
    WorkArea& wa = *workArea;
    if (!IfOpenInFrame()) {
        return ReportLineError(Text(TextId::ElseUnmatched));
    }
    // The true branch has run: skip the false one up to the block's @endif,
    // which then runs and closes the block. The block is the top entry's,
    // which is this @else's own unless a block was left open inside.
    uint16_t level = wa.ifStack[wa.ifDepth - 1];
    int16_t end = wa.targets[wa.pc];
    if (level != r.level) {
        for (end = int16_t(wa.pc + 1); end < wa.recordCount; ++end) {
            const ScriptRecord& s = wa.records[end];
            if (s.code == int16_t(Command::Endif) && s.level == level) break;
        }
        if (end == wa.recordCount) end = NoTarget;
    }
    if (end == NoTarget) {
        wa.pc = wa.recordCount;
        return ReportLineError(Text(TextId::ElseNoEndif));
    }
    wa.pc = int16_t(end - 1);
    return StepNext;
}

int16_t ExecEndif(const ScriptRecord& r) {
    CloseIfBlock(*workArea, r.level);
    return StepNext;
}

} // namespace vk
