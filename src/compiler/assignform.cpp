// Assignment lines taken apart: "@varN = a + b + ..." into the parts it
// joins, "@numN = a" or "@numN = a op b" into its operands and operator.
//
// The loader keeps such a line as one text, which never changes while the
// script stays loaded, so each line text is taken apart once, when the
// script is loaded, and a run only reads the variables and computes
// (interp/assign.cpp). A faulty line keeps a faulty form and fails every
// time it runs, exactly as re-reading its tokens would.
#include <cstring>

#include "compiler/compiler.h"

namespace vk {

namespace {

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

// Moves the literal parts of a text form built from the token table into
// the WorkArea's own store, joining neighbouring literals. False when the
// store is full (it holds as many bytes as the pool, so a load that takes
// each line text apart once never fills it).
bool Keep(AssignForm* f) {
    char* literals = workArea->assignLiterals;
    uint32_t& literalsUsed = workArea->assignLiteralsUsed;
    if (f->kind != FormText) {
        return true;
    }
    size_t need = 0;
    for (int i = 0; i < f->pieceCount; ++i) {
        need += f->pieces[i].length;
    }
    if (need > size_t(PoolRoom) - literalsUsed) {
        return false;
    }
    int kept = 0;
    for (int i = 0; i < f->pieceCount; ++i) {
        AssignPiece p = f->pieces[i];
        if (p.var >= 0) {
            f->pieces[kept++] = p;
            continue;
        }
        if (p.length == 0) {
            continue;
        }
        memcpy(literals + literalsUsed, f->base + p.offset, p.length);
        AssignPiece* last = kept > 0 ? &f->pieces[kept - 1] : nullptr;
        if (last && last->var < 0 && last->offset + last->length == literalsUsed &&
            last->length + p.length < TextSize) {
            last->length = uint16_t(last->length + p.length);
        } else {
            f->pieces[kept++] = AssignPiece{literalsUsed, p.length, -1};
        }
        literalsUsed += p.length;
    }
    f->pieceCount = uint8_t(kept);
    f->base = literals;
    return true;
}

} // namespace

void BuildTextForm(int n, int digit, AssignForm* f) {
    WorkArea& wa = *workArea;
    f->kind = FormFaulty;
    if (n < 2 || n > MaxTokens || !IsWord(wa.tokens[1], '=')) {
        return;
    }
    f->base = wa.tokenText;
    f->pieceCount = 0;
    for (int i = 2; i < n; ++i) {
        const char* token = wa.tokens[i];
        if (i % 2 == 1) {
            if (!IsWord(token, '+')) {
                return;
            }
            continue;
        }
        int var = TextVariableOf(token);
        if (var >= 0) {
            f->pieces[f->pieceCount++] = AssignPiece{0, 0, int8_t(var)};
            continue;
        }
        // A literal: its bytes up to the first quote, then those between
        // the first and the second quote.
        const char* quote = strchr(token, '"');
        const char* end = quote ? quote : token + strlen(token);
        uint16_t at = uint16_t(token - wa.tokenText);
        f->pieces[f->pieceCount++] = AssignPiece{at, uint16_t(end - token), -1};
        if (quote) {
            const char* close = strchr(quote + 1, '"');
            const char* stop = close ? close : quote + strlen(quote);
            at = uint16_t(quote + 1 - wa.tokenText);
            f->pieces[f->pieceCount++] = AssignPiece{at, uint16_t(stop - quote - 1), -1};
        }
    }
    f->target = uint8_t(digit);
    f->kind = FormText;
}

void BuildNumberForm(int n, int digit, AssignForm* f) {
    WorkArea& wa = *workArea;
    f->kind = FormFaulty;
    f->aVar = f->bVar = -1;
    if (n < 3 || !IsWord(wa.tokens[1], '=')) {
        return;
    }
    if (n == 3) {
        if (!NumberOperand(wa.tokens[2], &f->aVar, &f->a)) {
            return;
        }
        f->op = 0;
    } else if (n == 5) {
        if (!NumberOperand(wa.tokens[2], &f->aVar, &f->a) || !NumberOperand(wa.tokens[4], &f->bVar, &f->b)) {
            return;
        }
        const char* op = wa.tokens[3];
        if (op[0] == '\0' || op[1] != '\0' || !strchr("+-*/", op[0])) {
            return;
        }
        f->op = op[0];
    } else {
        return;
    }
    f->target = uint8_t(digit);
    f->kind = FormNumber;
}

void BuildAssignForm(int n, AssignForm* f) {
    const char* first = workArea->tokens[0];
    int digit = n > 0 ? TextVariableOf(first) : -1;
    if (digit >= 0) {
        BuildTextForm(n, digit, f);
        return;
    }
    digit = n > 0 ? NumericVariableOf(first) : -1;
    if (digit > 0) {
        BuildNumberForm(n, digit, f);
        return;
    }
    f->kind = FormFaulty;
}

void KeepAssignForm(StringSlot slot) {
    AssignForm& f = workArea->assignForms[slot];
    if (f.kept) return;
    f = AssignForm{};
    f.pieces = workArea->assignPieces[slot];
    BuildAssignForm(Tokenize(SlotText(slot)), &f);
    f.kept = Keep(&f) ? 1 : 0;
}

} // namespace vk
