// The warnings of a check.
#include "compiler/lint.h"

#include <cstdio>
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "common/texts.h"

namespace vk {

namespace {

// Finds lines that compile yet will misbehave, and reports them through the callback given to
// LintBegin. LintLine judges what one line or the lines above it show, and keeps labels, jumps,
// open @if blocks and @break lines in LintState; LintEnd then reports what only the whole script
// can settle. The number and assignment checks tokenize the line again and read the result from
// workArea->tokens, so their token pointers hold only until the next Tokenize.
bool IsDigits(const char* token) {
    if (*token == '\0') return false;
    for (const char* p = token; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// Whether the digits stand for more than 32767; how large they are
// beyond that matters not, only their value modulo 65536.
bool AboveInt16(const char* digits) {
    while (*digits == '0' && digits[1] != '\0') ++digits;
    size_t n = strlen(digits);
    // With leading zeros skipped, the length decides first, and five digits compare as text in the
    // order of their values: 00040000 is looked at as 40000 and is above, 9999 is not.
    return n > 5 || (n == 5 && strcmp(digits, "32767") > 0);
}

void Warn(LintState* s, int16_t line, const char* message) { s->report(line, message, s->context); }

// A literal that the program takes modulo 65536 (read as a signed number
// where signed is set, and then as 0 when negative where floored is set).
void CheckNumber(LintState* s, int16_t line, const char* token, bool signedValue, bool floored) {
    if (!IsDigits(token) || !AboveInt16(token)) return;
    int16_t value = LiteralValue(token);
    if (value == -1) return; // 65535 and its like: no number at all
    // 70000 shows as 4464 either way; 40000 shows as -25536 where signed, and as 0 where floored
    // too.
    int shown = signedValue ? value : uint16_t(value);
    if (floored && shown < 0) shown = 0;
    char message[2 * TextSize];
    char utf8[4 * TextSize];
    ToUtf8(token, utf8, sizeof utf8);
    snprintf(message, sizeof message, Text(TextId::NumberWraps), utf8, shown);
    Warn(s, line, message);
}

void CheckNumbers(LintState* s, int16_t line, const char* text, const ScriptRecord& r) {
    int n = Tokenize(text);
    if (n <= 0 || n > MaxTokens) return;
    const char* const* t = workArea->tokens;
    switch (static_cast<Command>(r.code)) {
    case Command::Assign:
        // @numN = A or @numN = A OP B; the operands are 16-bit signed.
        if (NumericVariableOf(t[0]) > 0 && (n == 3 || n == 5)) {
            // Only the single operand of @numN = A is floored at 0; both operands of A OP B keep
            // their sign.
            CheckNumber(s, line, t[2], true, n == 3);
            if (n == 5) CheckNumber(s, line, t[4], true, false);
        }
        return;
    case Command::If:
        if (r.p3 == 0) {
            CheckNumber(s, line, t[1], false, false);
            CheckNumber(s, line, t[3], false, false);
        }
        return;
    case Command::CnvNum:
        // The text, when it is a literal, converts as a plain number.
        if (TextVariableOf(t[1]) < 0) {
            char digits[TextSize];
            // The quotes must go first, or IsDigits would refuse the literal and nothing would be
            // checked.
            StripQuotes(t[1], digits);
            CheckNumber(s, line, digits, true, true);
        }
        return;
    default:
        break;
    }
    const char* kinds = CommandKinds(r.code);
    // Token 0 is the command word, so kinds[0] describes token 1; the loop ends with the shorter
    // of the two.
    for (int i = 1; i < n && kinds[i - 1] != '\0'; ++i) {
        if (kinds[i - 1] == 'n') CheckNumber(s, line, t[i], false, false);
    }
}

// An assignment line that fails whenever it runs: a faulty form, or a
// division by a literal 0; and the @numN operands of a text join.
void CheckAssignment(LintState* s, int16_t line, const char* text) {
    int n = Tokenize(text);
    // More than MaxTokens tokens would not fit in pieces, which form only points to.
    if (n <= 0 || n > MaxTokens) return;
    AssignPiece pieces[MaxTokens];
    AssignForm form{};
    form.pieces = pieces;
    BuildAssignForm(n, &form);
    const char* const* t = workArea->tokens;
    bool isText = TextVariableOf(t[0]) >= 0;
    if (form.kind == FormFaulty) {
        Warn(s, line, Text(isText ? TextId::TextAssignFails : TextId::NumberAssignFails));
        return;
    }
    // Only a literal divisor is judged: with bVar set, the value is known no sooner than the run.
    if (form.kind == FormNumber && form.op == '/' && form.bVar < 0 && form.b == 0) {
        Warn(s, line, Text(TextId::DivisionByZero));
    }
    if (!isText) return;
    // Operands stand at even places from 2 on: of five tokens, 2 and 4 are looked at.
    for (int i = 2; i < n; i += 2) {
        if (NumericVariableOf(t[i]) <= 0) continue;
        char message[2 * TextSize];
        snprintf(message, sizeof message, Text(TextId::NumberInJoin), t[i]);
        Warn(s, line, message);
    }
}

void NoteLabel(LintState* s, int16_t line, StringSlot name) {
    for (int16_t k = 0; k < s->labelCount; ++k) {
        if (!EqualsFolded(SlotText(s->labels[k]), SlotText(name))) continue;
        char utf8[4 * TextSize];
        ToUtf8(SlotText(name), utf8, sizeof utf8);
        char message[6 * TextSize];
        snprintf(message, sizeof message, Text(TextId::LabelTwice), utf8, int(s->labelLines[k]));
        Warn(s, line, message);
        // The repeated name is not added, so a third @label of that name is again reported against
        // the first one's line.
        return;
    }
    // The tables hold MaxRecords + 1 entries, so a count equal to MaxRecords still has room.
    if (s->labelCount > MaxRecords) return;
    s->labelLines[s->labelCount] = line;
    s->labels[s->labelCount++] = name;
}

// Loops do not nest: @endloop goes back to the nearest @loop above. The
// second @endloop after a @loop that follows another unclosed @loop shows
// the nesting that cannot work.
void NoteLoop(LintState* s, int16_t line, Command code) {
    if (code == Command::Loop) {
        // A @loop counts as outer only while no @endloop has followed it; after a closed loop this
        // is 0.
        s->outerLoop = s->lastLoop != 0 && s->endloopsSinceLoop == 0 ? s->lastLoop : 0;
        s->lastLoop = line;
        s->endloopsSinceLoop = 0;
        return;
    }
    if (code == Command::Break) {
        if (s->breakCount <= MaxRecords) s->breaks[s->breakCount++] = line;
        return;
    }
    // This @endloop lies below every @break collected so far, so none of them needs a warning. It
    // comes before the return below because even an @endloop without a @loop settles them.
    s->breakCount = 0;
    if (s->lastLoop == 0) {
        Warn(s, line, Text(TextId::EndloopWithoutLoop));
        return;
    }
    if (++s->endloopsSinceLoop == 2 && s->outerLoop != 0) {
        char message[2 * TextSize];
        snprintf(message, sizeof message, Text(TextId::LoopInLoop), int(s->outerLoop), int(line));
        Warn(s, s->lastLoop, message);
    }
}

void AddJump(LintState* s, int16_t line, int16_t code, StringSlot label) {
    // A slot below FirstLiteralSlot is a variable, whose label is not known before the run. The
    // others wait for LintEnd, since a label may be defined below its jump.
    if (label < FirstLiteralSlot || s->jumpCount > MaxRecords) return;
    s->jumps[s->jumpCount++] = LintState::Jump{line, code, label};
}

} // namespace

// Must run before the first LintLine. The tables are left as they are, since the counts bound what
// is read from them; 0 can mean "no loop yet" because lines are numbered from 1.
void LintBegin(LintState* s, WarningReport report, void* context) {
    s->report = report;
    s->context = context;
    s->variableLabel = false;
    s->labelCount = 0;
    s->jumpCount = 0;
    s->openIfCount = 0;
    s->lastLoop = 0;
    s->outerLoop = 0;
    s->endloopsSinceLoop = 0;
    s->breakCount = 0;
}

void LintLine(LintState* s, int16_t line, const char* text, const ScriptRecord& r, bool cut) {
    switch (static_cast<Command>(r.code)) {
    case Command::Label:
        if (r.p0 < FirstLiteralSlot) {
            s->variableLabel = true;
        } else {
            NoteLabel(s, line, r.p0);
        }
        break;
    case Command::Goto:
    case Command::Gosub: AddJump(s, line, r.code, r.p0); break;
    case Command::Item: AddJump(s, line, r.code, r.p1); break;
    case Command::If:
        if (s->openIfCount <= MaxRecords) {
            // Each block starts with its own 0, so an @else of an inner block is never taken for
            // the outer block's second.
            s->openIfElse[s->openIfCount] = 0;
            s->openIfs[s->openIfCount++] = line;
        }
        break;
    case Command::Else:
        if (s->openIfCount == 0) {
            Warn(s, line, Text(TextId::StrayElse));
        } else if (s->openIfElse[s->openIfCount - 1] != 0) {
            char message[2 * TextSize];
            snprintf(message, sizeof message, Text(TextId::SecondElse), int(s->openIfElse[s->openIfCount - 1]));
            Warn(s, line, message);
        } else {
            s->openIfElse[s->openIfCount - 1] = line;
        }
        break;
    case Command::Loop:
    case Command::EndLoop:
    case Command::Break: NoteLoop(s, line, static_cast<Command>(r.code)); break;
    case Command::Assign: CheckAssignment(s, line, text); break;
    case Command::Endif:
        // An @endif with no open block is passed over, which keeps the count from going below 0.
        if (s->openIfCount > 0) --s->openIfCount;
        break;
    default: break;
    }
    CheckNumbers(s, line, text, r);
    if (cut) {
        size_t quotes = 0;
        for (const char* p = text; *p != '\0'; ++p) quotes += *p == '"';
        // An odd number of quotes means the piece ends inside a quoted text; after an even number
        // the cut fell outside and is not reported.
        if (quotes % 2 == 1) {
            char message[2 * TextSize];
            snprintf(message, sizeof message, Text(TextId::TextCut), MaxLineLength - 1, line + 1);
            Warn(s, line, message);
        }
    }
}

// Warnings come out by kind, not by line: leftover @break lines, then open @if blocks, then jumps.
// What is left in breaks has had no @endloop since.
void LintEnd(LintState* s) {
    for (int16_t i = 0; i < s->breakCount; ++i) Warn(s, s->breaks[i], Text(TextId::BreakWithoutEndloop));
    for (int16_t i = 0; i < s->openIfCount; ++i) Warn(s, s->openIfs[i], Text(TextId::IfNeverClosed));
    // Has to stay below the two loops above, whose warnings do not depend on label names.
    if (s->variableLabel) return;
    for (int16_t j = 0; j < s->jumpCount; ++j) {
        const LintState::Jump& jump = s->jumps[j];
        bool defined = false;
        for (int16_t k = 0; k < s->labelCount && !defined; ++k) {
            defined = EqualsFolded(SlotText(s->labels[k]), SlotText(jump.label));
        }
        if (defined) continue;
        char name[4 * TextSize];
        ToUtf8(SlotText(jump.label), name, sizeof name);
        char message[6 * TextSize];
        snprintf(message, sizeof message, Text(TextId::UndefinedLabel), name, CommandWord(jump.code));
        Warn(s, jump.line, message);
    }
}

} // namespace vk
