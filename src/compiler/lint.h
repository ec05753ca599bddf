// The warnings of a check: lines that load but will not do what they seem
// to. A check's load (LoadScript with a LineReport) hands every line that
// compiled to LintLine; LintEnd, called right after the load, while the
// pool still holds the check's texts, looks at the script as a whole.
//
//   UndefinedLabel  a @goto, @gosub or @item names, as a literal, a label
//                   that no @label defines (no warning at all when some
//                   @label takes its name from a variable)
//   IfNeverClosed   an @if whose block no @endif closes before the end of
//                   the file, reported at the @if
//   NumberWraps     a number literal of more than 32767 where the program
//                   reduces it modulo 65536: an argument or an @if operand
//                   of 65536 or more, an operand of a numeric assignment,
//                   the digits that @cnvnum converts
//   TextCut         a line longer than the loader reads at once whose cut
//                   falls inside a quoted text; the rest is the next line
//   LoopInLoop      a @loop between another @loop and its @endloop: loops do
//                   not nest, so the outer @endloop goes back to the inner
//                   @loop; reported at the inner @loop once its second
//                   @endloop shows (a @loop left by a jump, or two @endloop
//                   lines for one @loop, alone are no fault)
//   EndloopNoLoop   an @endloop with no @loop above it
//   BreakNoEndloop  a @break with no @endloop below it
//   StrayElse       an @else outside every @if block, or a second @else in
//                   one block
//   LabelTwice      a literal label name that an earlier @label defines
//                   already (letter case aside): every jump finds the first
//   AssignFails     an assignment line that fails whenever it runs, as its
//                   form is faulty or it divides by a literal 0
//   NumberInJoin    @num1 to @num9 as an operand of a text assignment, where
//                   it is the literal text, not the number
//
// Each warning is reported with its line and its message (a program text,
// UTF-8, the label's name converted from the script's encoding).
#pragma once

#include <cstdint>

#include "compiler/workarea.h"

namespace vk {

using WarningReport = void (*)(int16_t line, const char* message, void* context);

// What a check remembers between its lines; fixed tables, a line each at most.
struct LintState {
    WarningReport report;
    void* context;
    bool variableLabel;                  // some @label takes its name from a variable
    int16_t labelCount;
    StringSlot labels[MaxRecords + 1];   // the literal names of the @label lines
    int16_t jumpCount;
    struct Jump {
        int16_t line;
        int16_t code;                    // @goto, @gosub or @item
        StringSlot label;
    } jumps[MaxRecords + 1];
    int16_t labelLines[MaxRecords + 1];  // the line of each of labels
    int16_t openIfCount;
    int16_t openIfs[MaxRecords + 1];     // the lines of the @if blocks still open, innermost last
    int16_t openIfElse[MaxRecords + 1];  // the line of that block's @else, 0 before it
    int16_t lastLoop;                    // the line of the last @loop, 0 before the first
    int16_t outerLoop;                   // the @loop before it with no @endloop between, or 0
    int16_t endloopsSinceLoop;           // the @endloop lines since lastLoop
    int16_t breakCount;
    int16_t breaks[MaxRecords + 1];      // the @break lines since the last @endloop
};

void LintBegin(LintState* state, WarningReport report, void* context);
// A line that compiled: its number, its text as read, its record, and
// whether the loader cut it (LineReport's arguments).
void LintLine(LintState* state, int16_t line, const char* text, const ScriptRecord& record, bool cut);
void LintEnd(LintState* state);

} // namespace vk
