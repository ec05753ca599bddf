// The interpreter's control flow, shared by its own sources.
//
// If-stack. Each entry is the level of an @if whose true branch is running;
// the false branch of an @if runs without an entry. A running subroutine
// owns only the entries above its frame floor, the ifDepth recorded by its
// @gosub (0 outside every subroutine); the ones at or below belong to its
// callers, so @else and @endif inside a subroutine never match a caller's
// block, and @return cuts the stack back to the floor.
//
// Gosub stack. Entry i holds the record index of a @gosub (gosubReturn) and
// the ifDepth at that call (gosubIfDepth). Only @return removes an entry.
//
// Both stacks have fixed depth; a push onto a full stack fails and changes
// nothing, and the caller ends the run with a line error of its own.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"

namespace vk {

// The verdict of a comparison under an operator index 0..5 (== != < > <=
// >=). Texts compare bytewise as unsigned with A..Z folded to a..z; a text
// sorts before every longer text it begins.
enum Verdict : int8_t {
    Holds = -1,      // the comparison holds
    Fails = 0,       // it does not
    BadOperator = 1, // the operator index lies outside 0..5
};
Verdict CompareTexts(const char* left, int op, const char* right);
Verdict CompareNumbers(int16_t left, int op, int16_t right);

// ifDepth of the innermost running @gosub, or 0 in the main script.
inline uint16_t FrameFloor(const WorkArea& wa) {
    return wa.gosubDepth > 0 ? wa.gosubIfDepth[wa.gosubDepth - 1] : 0;
}
uint16_t FrameFloor();
// True when the current frame has an open block.
bool IfOpenInFrame();
// Removes and returns the top entry of the current frame; 0 when it has none.
uint16_t PopIf();
// Opens a block of level (a holding @if); false (and nothing changed) when
// the stack is full. Inline: the step loop's fast path opens blocks too.
inline bool OpenIfBlock(WorkArea& wa, uint16_t level) {
    uint16_t depth = wa.ifDepth;
    if (depth >= IfStackSize) return false;
    wa.ifStack[depth] = level;
    wa.ifDepth = uint16_t(depth + 1);
    return true;
}
inline bool PushIf(uint16_t level) { return OpenIfBlock(*workArea, level); }
// An @endif of level: it closes its own block, the top entry of the current
// frame when that is of its level; an enclosing block's entry stays.
inline void CloseIfBlock(WorkArea& wa, uint16_t level) {
    uint16_t depth = wa.ifDepth;
    if (depth > FrameFloor(wa) && wa.ifStack[depth - 1] == level) wa.ifDepth = uint16_t(depth - 1);
}
// Abandons the open blocks of the current frame.
void DropFrameIfs();

// Records ifDepth and pc as a new call; false (nothing changed) when full.
bool PushGosub();
// @return: back to the @gosub record of the innermost call with its
// frame's if-stack restored; without a call, pc moves past the end.
void ReturnFromGosub();

// A @goto, @gosub or menu choice whose record is at: pc := the @label its
// target names (the search of FindLabel for a label named at run time).
// False, with pc back on that record, so that the error names its line,
// when there is none.
bool JumpToLabel(int16_t at, const char* name);

// The arithmetic of a numeric assignment, for its handler and the step
// loop alike: a alone (op 0) or a op b (+ - * /) in 16-bit two's
// complement, "-" giving 0 unless a > b, "/" truncating; a negative result
// is stored as 0. False, with nothing stored, when an operand is invalid
// (-1) or there is no quotient.
[[gnu::always_inline]] inline bool ComputeNumber(char op, int a, int b, int16_t* stored) {
    if (a == -1 || (op != 0 && b == -1)) return false;
    int r = a;
    switch (op) {
    case 0: break;
    case '+': r = int16_t(a + b); break;
    case '-': r = a > b ? int16_t(a - b) : 0; break;
    case '*': r = int16_t(uint16_t(a * b)); break;
    default:
        if (b == 0) return false;
        r = int16_t(a / b);
        break;
    }
    // A result below zero is stored as zero. The test stays a branch, which
    // is rarely taken: as a conditional move it would put itself between
    // the sum and its store, which the next pass of a counting loop waits on.
    if (r < 0) {
#if defined(__GNUC__)
        __asm__ volatile("");
#endif
        r = 0;
    }
    *stored = int16_t(r);
    return true;
}

// An assignment line, over the n tokens in the token table: 1 when it was
// evaluated and stored, 0 when it is faulty (the target is then unchanged).
int EvaluateAssignment(int n);

} // namespace vk
