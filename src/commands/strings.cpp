// The text-variable commands: byte shifts and reads, substrings, number
// conversions, lengths and the one-deep save area. Every position and
// length counts bytes, so a double-byte character can be split.
#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"

namespace vk {

namespace {

// @var0 := the one byte c (an empty text for c == 0).
void SetVar0Byte(char c) {
    workArea->vars[0][0] = c;
    workArea->vars[0][1] = '\0';
}

// Removes the last (Right) or first (Left) byte of @varN and delivers it in
// @var0, which is written before @varN is cut. A text of fewer than two
// bytes is emptied without delivering anything.
void ShiftVariable(int n, Side side) {
    char* var = workArea->vars[n];
    size_t length = strlen(var);
    if (length < 2) {
        workArea->vars[0][0] = '\0';
        var[0] = '\0';
        return;
    }
    if (side == Side::Right) {
        SetVar0Byte(var[length - 1]);
        var[length - 1] = '\0';
    } else {
        SetVar0Byte(var[0]);
        char rest[TextSize];
        memcpy(rest, var + 1, length); // the tail and its NUL
        memcpy(var, rest, length);
    }
}

// Applies op to variable n, or to all ten in order when n is -1.
template <typename Op> void ForVariables(int16_t n, Op op) {
    if (n >= 0) {
        op(workArea->vars[n], workArea->savedVars[n]);
        return;
    }
    for (int i = 0; i < VarCount; ++i) {
        op(workArea->vars[i], workArea->savedVars[i]);
    }
}

} // namespace

int16_t ExecShift(const ScriptRecord& r, Side side) {
    ShiftVariable(r.p0, side);
    return StepNext;
}

int16_t ExecByteGet(const ScriptRecord& r, Side side) {
    const char* var = workArea->vars[r.p0];
    size_t length = strlen(var);
    SetVar0Byte(length == 0 ? '\0' : (side == Side::Left ? var[0] : var[length - 1]));
    return StepNext;
}

int16_t ExecSubStr(const ScriptRecord& r) {
    int16_t start = OperandValue(r.p1);
    int16_t end = int16_t(start + OperandValue(r.p2)); // wraps as 16-bit
    const char* text = SlotText(r.p0);
    char result[TextSize];
    size_t used = 0;
    int16_t i = 1;
    for (const char* c = text; *c != '\0'; ++c, ++i) {
        if (start <= i && i < end) {
            result[used++] = *c;
        }
    }
    result[used] = '\0';
    SetVar(r.p3, result);
    return StepNext;
}

int16_t ExecCnvStr(const ScriptRecord& r) {
    char text[8];
    snprintf(text, sizeof text, "%d", OperandValue(r.p0));
    SetVar(r.p1, text);
    return StepNext;
}

int16_t ExecCnvNum(const ScriptRecord& r) {
    int16_t value = LiteralValue(SlotText(r.p0));
    workArea->nums[r.p1] = value > 0 ? value : 0;
    return StepNext;
}

int16_t ExecStrLen(const ScriptRecord& r) {
    workArea->nums[r.p1] = int16_t(strlen(SlotText(r.p0)));
    return StepNext;
}

int16_t ExecPushVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) { memcpy(saved, var, TextSize); });
    return StepNext;
}

int16_t ExecPopVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) { memcpy(var, saved, TextSize); });
    return StepNext;
}

int16_t ExecSwapVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) {
        char swap[TextSize];
        memcpy(swap, var, TextSize);
        memcpy(var, saved, TextSize);
        memcpy(saved, swap, TextSize);
    });
    return StepNext;
}

} // namespace vk
