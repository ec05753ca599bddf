// The text-variable commands: byte shifts and reads, substrings, number
// conversions, lengths and the one-deep save area. Every position and
// length counts bytes, so a double-byte character can be split. A UTF-8
// script counts as its CP932 twin (common/encoding.h) and never splits a
// character: the byte commands take a whole character, and a substring
// takes the characters whose last byte in the twin lies in its window.
#include <cstdio>
#include <cstring>

#include "common/encoding.h"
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

// The bytes of the first (Left) or last (Right) character of a UTF-8 text
// of length bytes (at least 1).
size_t EndCharBytes(const char* text, size_t length, Side side) {
    if (side == Side::Left) return Utf8UnitAt(text, length).bytes;
    if (static_cast<uint8_t>(text[length - 1]) < 0x80) return 1;
    size_t start = 0;
    for (size_t i = 0; i < length; i += Utf8UnitAt(text + i, length - i).bytes) start = i;
    return length - start;
}

// @var0 := the first or last character of @varN, then @varN loses it when
// cut is set; @varN is read in place, so @var0 is built apart.
void TakeChar(int n, Side side, bool cut) {
    char* var = workArea->vars[n];
    size_t length = strlen(var);
    size_t bytes = length == 0 ? 0 : EndCharBytes(var, length, side);
    const char* from = side == Side::Left ? var : var + length - bytes;
    char piece[8];
    memcpy(piece, from, bytes);
    piece[bytes] = '\0';
    if (cut) {
        if (side == Side::Right) {
            var[length - bytes] = '\0';
        } else {
            memmove(var, var + bytes, length - bytes + 1);
        }
    }
    SetVar(0, piece);
}

// Removes the last (Right) or first (Left) byte of @varN and delivers it in
// @var0, which is written before @varN is cut. A text of fewer than two
// bytes is emptied without delivering anything.
void ShiftVariable(int n, Side side) {
    char* var = workArea->vars[n];
    size_t length = strlen(var);
    if (scriptEncoding == ScriptEncoding::Utf8 && length >= 2) {
        if (TextMeasure(var) < 2) length = 0;
        else if (static_cast<uint8_t>(side == Side::Left ? var[0] : var[length - 1]) >= 0x80) {
            // @var0 is written before @varN is cut: shifting @var0 leaves it
            // its last character, or empty.
            if (n == 0 && side == Side::Left) {
                var[0] = '\0';
            } else {
                TakeChar(n, side, n != 0);
            }
            return;
        }
    }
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

// How many bytes at the start of text measure one each (ASCII in a UTF-8
// script, every byte in a CP932 one), looking at no more than limit. A
// CP932 text is measured by strnlen; in a UTF-8 one a short window is
// passed a byte at a time, a long one by the word scans.
size_t PlainStart(const char* text, size_t limit) {
    if (scriptEncoding != ScriptEncoding::Utf8) return strnlen(text, limit);
    constexpr size_t Short = 16;
    size_t k = 0;
    for (size_t quick = limit < Short ? limit : Short;
         k < quick && text[k] != '\0' && static_cast<uint8_t>(text[k]) < 0x80;)
        ++k;
    if (k < Short || k == limit) return k;
    size_t reach = Short + strnlen(text + Short, limit - Short);
    return Short + AsciiPrefix(text + Short, reach - Short);
}

// Where the characters of text whose positions lie from first to last
// (1 <= first, first <= last) are: the bytes from from up to to, together
// since the window is. Positions count the measure in a UTF-8 script: a
// character of measure 2 holds the positions i and i + 1 and is taken when
// i + 1 is in the window.
struct Window {
    size_t from, to;
};

Window WindowOf(const char* text, size_t first, size_t last) {
    constexpr size_t None = ~size_t(0);
    size_t plain = PlainStart(text, last);
    size_t from = plain >= first ? first - 1 : None;
    // From the first character above ASCII on, a character at a time up to
    // the first that ends behind the window.
    size_t i = plain, k = plain; // the last position passed, and the byte after it
    while (text[k] != '\0') {
        Utf8Unit u = Utf8UnitAt(text + k, 4); // a sequence cut short by the NUL is a stray byte
        if (i + u.measure > last) break;
        i += u.measure;
        if (from == None && i >= first) from = k;
        k += u.bytes;
    }
    return from == None ? Window{0, 0} : Window{from, k};
}

// Applies op to variable n, or to all ten in order when n is -1.
template <typename Op> void ForVariables(int16_t n, Op op) {
    workArea->savedVarsUsed = 1;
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
    if (scriptEncoding == ScriptEncoding::Utf8 && length > 0 &&
        static_cast<uint8_t>(side == Side::Left ? var[0] : var[length - 1]) >= 0x80) {
        TakeChar(r.p0, side, false);
        return StepNext;
    }
    SetVar0Byte(length == 0 ? '\0' : (side == Side::Left ? var[0] : var[length - 1]));
    return StepNext;
}

void CutPiece(const char* text, int16_t start, int16_t length, char* var) {
    int16_t end = int16_t(start + length); // wraps as 16-bit
    Window w = end > start && end > 1 ? WindowOf(text, start > 1 ? size_t(start) : 1, size_t(end - 1)) : Window{0, 0};
    // A piece measures no more than its text, which a variable holds whole.
    memmove(var, text + w.from, w.to - w.from);
    var[w.to - w.from] = '\0';
}

int16_t ExecSubStr(const ScriptRecord& r) {
    CutPiece(SlotText(r.p0), OperandValue(r.p1), OperandValue(r.p2), workArea->vars[r.p3]);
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
    workArea->nums[r.p1] = int16_t(TextMeasure(SlotText(r.p0)));
    return StepNext;
}

int16_t ExecPushVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) { memcpy(saved, var, strlen(var) + 1); });
    return StepNext;
}

int16_t ExecPopVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) { memcpy(var, saved, strlen(saved) + 1); });
    return StepNext;
}

int16_t ExecSwapVar(const ScriptRecord& r) {
    ForVariables(r.p0, [](char* var, char* saved) {
        char swap[TextSize];
        memcpy(swap, var, strlen(var) + 1);
        memcpy(var, saved, strlen(saved) + 1);
        memcpy(saved, swap, strlen(swap) + 1);
    });
    return StepNext;
}

} // namespace vk
