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

// -1 when the comparison holds, 0 when it does not, 1 for an operator index
// outside 0..5 (== != < > <= >=). Texts compare bytewise as unsigned with
// A..Z folded to a..z; a text sorts before every longer text it begins.
int CompareTexts(const char* left, int op, const char* right);
int CompareNumbers(int16_t left, int op, int16_t right);

// ifDepth of the innermost running @gosub, or 0 in the main script.
uint16_t FrameFloor();
// True when the current frame has an open block.
bool IfOpenInFrame();
// Removes and returns the top entry of the current frame; 0 when it has none.
uint16_t PopIf();
// Pushes a level; false (and nothing changed) when the stack is full.
bool PushIf(uint16_t level);
// Abandons the open blocks of the current frame.
void DropFrameIfs();

// Records ifDepth and pc as a new call; false (nothing changed) when full.
bool PushGosub();
// @return: back to the @gosub record of the innermost call with its
// frame's if-stack restored; without a call, pc moves past the end.
void ReturnFromGosub();

// A handler of this module that has put pc on the next record to run
// itself returns StepJumped: the frame then leaves pc alone and goes on.
// (A jump usually lands on a record and lets the frame step past it; this
// spares the loops of a script one write of pc per step.)
constexpr int16_t StepJumped = -2;

// The caches derived from the loaded records (WorkArea's last fields):
// the ends of scans, the assignment forms and the step loop's decoded
// records. They belong to the script of derivedGeneration; CheckDerived
// throws them away when a load has happened since.
void ForgetDerived();
inline void CheckDerived() {
    if (workArea->derivedGeneration != loadGeneration) {
        ForgetDerived();
    }
}

// Where a scan starting at a record ended, for the scans whose end depends
// on the records alone (a failing @if, @endloop, @break), so that a loop
// does not search the same lines on every pass. An entry holds the record
// after the target, the next one to run, or 0 until the first scan from
// that record in the loaded script; a scan that fails is not kept.
inline int16_t& ScanTarget(int16_t pc) {
    CheckDerived();
    return workArea->scanTargets[pc];
}

// The form of the assignment line whose text is in slot, built at its
// first use since the load (which tokenizes the line).
const AssignForm& AssignFormOf(StringSlot slot);
// AssignForm::kind of a numeric assignment.
constexpr uint8_t AssignNumberForm = 2;

// An assignment line, over the n tokens in the token table: 1 when it was
// evaluated and stored, 0 when it is faulty (the target is then unchanged).
int EvaluateAssignment(int n);
int AssignText(int n, int digit);
int AssignNumber(int n, int digit);

} // namespace vk
