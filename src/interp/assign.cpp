// Assignment lines: "@varN = a + b + ..." joins texts, "@numN = a" or
// "@numN = a op b" computes in 16 bits and stores 0 for a negative result.
//
// The loader keeps such a line as one text, and the line is judged only
// when it runs. Its tokens never change while the script stays loaded, so
// the first run of each line text turns its tokens into a Form (what to
// read, what to compute) and later runs only read the variables and
// compute. The forms are kept per string slot in the WorkArea and thrown
// away after a load (with the other derived caches); a faulty line keeps a
// faulty form and fails every time it runs, exactly as re-reading its
// tokens would.
#include <cstring>

#include "compiler/compiler.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "dialogs/texts.h"

namespace vk {

namespace {

enum FormKind : uint8_t { FormFaulty, FormText, FormNumber };
static_assert(FormNumber == AssignNumberForm);

using Piece = AssignPiece;
using Form = AssignForm;

// A form not kept: built over the token table and run once.
Form Scratch() {
    Form f{};
    f.aVar = f.bVar = -1;
    f.pieces = workArea->scratchPieces;
    return f;
}

bool IsWord(const char* token, char c) { return token[0] == c && token[1] == '\0'; }

// A numeric operand: @numN (digit in var), or a literal value; false when
// the token can never give a number.
bool NumberOperand(const char* token, int8_t* var, int16_t* value) {
    int n = NumericVariableOf(token);
    if (n > 0) {
        *var = int8_t(n);
        return true;
    }
    *var = -1;
    *value = LiteralValue(token);
    return *value != -1;
}

bool BuildText(int n, int digit, Form* f) {
    WorkArea& wa = *workArea;
    f->kind = FormFaulty;
    if (n < 2 || n > MaxTokens || !IsWord(wa.tokens[1], '=')) {
        return false;
    }
    f->base = wa.tokenText;
    f->pieceCount = 0;
    for (int i = 2; i < n; ++i) {
        const char* token = wa.tokens[i];
        if (i % 2 == 1) {
            if (!IsWord(token, '+')) {
                return false;
            }
            continue;
        }
        int var = TextVariableOf(token);
        if (var >= 0) {
            f->pieces[f->pieceCount++] = Piece{0, 0, int8_t(var)};
            continue;
        }
        // A literal: its bytes up to the first quote, then those between
        // the first and the second quote.
        const char* quote = strchr(token, '"');
        const char* end = quote ? quote : token + strlen(token);
        uint16_t at = uint16_t(token - wa.tokenText);
        f->pieces[f->pieceCount++] = Piece{at, uint8_t(end - token), -1};
        if (quote) {
            const char* close = strchr(quote + 1, '"');
            const char* stop = close ? close : quote + strlen(quote);
            at = uint16_t(quote + 1 - wa.tokenText);
            f->pieces[f->pieceCount++] = Piece{at, uint8_t(stop - quote - 1), -1};
        }
    }
    f->target = uint8_t(digit);
    f->kind = FormText;
    return true;
}

bool BuildNumber(int n, int digit, Form* f) {
    WorkArea& wa = *workArea;
    f->kind = FormFaulty;
    if (n < 3 || !IsWord(wa.tokens[1], '=')) {
        return false;
    }
    if (n == 3) {
        if (!NumberOperand(wa.tokens[2], &f->aVar, &f->a)) {
            return false;
        }
        f->op = 0;
    } else if (n == 5) {
        if (!NumberOperand(wa.tokens[2], &f->aVar, &f->a) ||
            !NumberOperand(wa.tokens[4], &f->bVar, &f->b)) {
            return false;
        }
        const char* op = wa.tokens[3];
        if (op[0] == '\0' || op[1] != '\0' || !strchr("+-*/", op[0])) {
            return false;
        }
        f->op = op[0];
    } else {
        return false;
    }
    f->target = uint8_t(digit);
    f->kind = FormNumber;
    return true;
}

bool Build(int n, Form* f) {
    const char* first = workArea->tokens[0];
    int digit = n > 0 ? TextVariableOf(first) : -1;
    if (digit >= 0) {
        return BuildText(n, digit, f);
    }
    digit = n > 0 ? NumericVariableOf(first) : -1;
    if (digit > 0) {
        return BuildNumber(n, digit, f);
    }
    f->kind = FormFaulty;
    return false;
}

int RunText(const Form& f) {
    WorkArea& wa = *workArea;
    char result[TextSize];
    size_t used = 0;
    for (int i = 0; i < f.pieceCount && used < MaxTextLength; ++i) {
        const Piece& p = f.pieces[i];
        const char* text = p.var >= 0 ? wa.vars[p.var] : f.base + p.offset;
        size_t length = p.var >= 0 ? strlen(text) : p.length;
        if (length > MaxTextLength - used) {
            length = MaxTextLength - used; // a longer result is cut to 255 bytes
        }
        memcpy(result + used, text, length);
        used += length;
    }
    memcpy(wa.vars[f.target], result, used);
    wa.vars[f.target][used] = '\0';
    return 1;
}

inline int RunNumber(const Form& f) {
    int16_t* nums = workArea->nums;
    char op = f.op;
    int a = f.aVar >= 0 ? nums[f.aVar] : f.a;
    if (a == -1) {
        return 0;
    }
    int r = a;
    if (op != 0) {
        int b = f.bVar >= 0 ? nums[f.bVar] : f.b;
        if (b == -1) {
            return 0;
        }
        switch (op) {
        case '+': r = int16_t(a + b); break;
        case '-': r = a > b ? int16_t(a - b) : 0; break;
        case '*': r = int16_t(uint16_t(a * b)); break;
        default:
            if (b == 0) {
                return 0; // no quotient: the line is faulty
            }
            r = int16_t(a / b);
            break;
        }
    }
    nums[f.target] = int16_t(r > 0 ? r : 0);
    return 1;
}

int Run(const Form& f) {
    switch (f.kind) {
    case FormText: return RunText(f);
    case FormNumber: return RunNumber(f);
    default: return 0;
    }
}

// Moves the literal parts of a text form built from the token table into
// the cache's own store, joining neighbouring literals. False when the
// store is full; the form is then used once and not kept.
bool Keep(Form* f) {
    char* literals = workArea->assignLiterals;
    uint16_t& literalsUsed = workArea->assignLiteralsUsed;
    if (f->kind != FormText) {
        return true;
    }
    size_t need = 0;
    for (int i = 0; i < f->pieceCount; ++i) {
        need += f->pieces[i].length;
    }
    if (need > size_t(PoolSize) - literalsUsed) {
        return false;
    }
    int kept = 0;
    for (int i = 0; i < f->pieceCount; ++i) {
        Piece p = f->pieces[i];
        if (p.var >= 0) {
            f->pieces[kept++] = p;
            continue;
        }
        if (p.length == 0) {
            continue;
        }
        memcpy(literals + literalsUsed, f->base + p.offset, p.length);
        Piece* last = kept > 0 ? &f->pieces[kept - 1] : nullptr;
        if (last && last->var < 0 && last->offset + last->length == literalsUsed &&
            last->length + p.length <= MaxTextLength) {
            last->length = uint8_t(last->length + p.length);
        } else {
            f->pieces[kept++] = Piece{uint16_t(literalsUsed), p.length, -1};
        }
        literalsUsed = uint16_t(literalsUsed + p.length);
    }
    f->pieceCount = uint8_t(kept);
    f->base = literals;
    return true;
}

} // namespace

int EvaluateAssignment(int n) {
    Form scratch = Scratch();
    Build(n, &scratch);
    return Run(scratch);
}

int AssignText(int n, int digit) {
    Form scratch = Scratch();
    BuildText(n, digit, &scratch);
    return Run(scratch);
}

int AssignNumber(int n, int digit) {
    Form scratch = Scratch();
    BuildNumber(n, digit, &scratch);
    return Run(scratch);
}

namespace {

// The first run of a line text since the load: its form is built from its
// tokens. Kept out of the step's own path, which only reads the form.
[[gnu::noinline]] void Fill(Form& f, StringSlot slot) {
    f.pieces = workArea->assignPieces[slot];
    Build(Tokenize(SlotText(slot)), &f);
    f.cached = Keep(&f) ? 1 : 0; // else it runs once from the token table
}

} // namespace

const AssignForm& AssignFormOf(StringSlot slot) {
    CheckDerived();
    Form& f = workArea->assignForms[slot];
    if (!f.cached) {
        Fill(f, slot);
    }
    return f;
}

int16_t ExecAssign(const ScriptRecord& r) {
    const Form& f = AssignFormOf(r.p0);
    int done = f.kind == FormNumber ? RunNumber(f) : (f.kind == FormText ? RunText(f) : 0);
    if (!done) {
        return ReportLineError(Text(TextId::BadExpression));
    }
    return StepNext;
}

} // namespace vk
