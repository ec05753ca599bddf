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
    int16_t openIfCount;
    int16_t openIfs[MaxRecords + 1];     // the lines of the @if blocks still open, innermost last
};

void LintBegin(LintState* state, WarningReport report, void* context);
// A line that compiled: its number, its text as read, its record, and
// whether the loader cut it (LineReport's arguments).
void LintLine(LintState* state, int16_t line, const char* text, const ScriptRecord& record, bool cut);
void LintEnd(LintState* state);

} // namespace vk
