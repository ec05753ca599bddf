// The state block's invariants, checked after every fuzz input.
#include "fuzz/harness.h"

#include "common/encoding.h"

#include <cstring>

#include "compiler/compiler.h"

namespace vk::fuzz {

namespace {

// Expanding commands.def in its own order makes a command's code the index of its rule, so entries
// there must stay in code order; the assertion below checks only their number.
constexpr CommandRule rules[] = {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, ...) {minTokens, maxTokens, kinds},
#include "compiler/commands.def"
#undef COMMAND
};
static_assert(sizeof rules / sizeof rules[0] == CommandCount);

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsSlot(int16_t s) { return s >= 0 && s < int(workArea->slotCount); }

// Literals are 0 or more and @numN is -10 * N, so -10 to -90 in tens. An omitted operand, -1, is
// refused.
bool IsNumericOperand(int16_t v) {
    return v >= 0 || (v <= -10 && v >= -90 && v % 10 == 0);
}

// One operand of the kind k (or -1 for an optional argument left out).
bool Fits(char k, int16_t p, bool optional) {
    if (optional && p == -1) return true;
    switch (k) {
    case 't': return IsSlot(p);
    case 'n': return IsNumericOperand(p);
    case 'v': return p >= 0 && p <= 9;
    case 'm': return p >= 1 && p <= 9;
    case 'f': return p >= 0 && p <= 2;
    case 'g': return p >= 0 && p <= 1;
    case 's': return p >= 0 && p <= 2;
    // Kinds without a case, such as '*', pass only as an optional operand left at -1.
    default: return false;
    }
}

void CheckRecord(const ScriptRecord& r) {
    Require(r.code >= 0 && r.code < CommandCount);
    if (r.code == 0) return;  // empty lines leave their parameters unset
    if (r.code == 1) {
        Require(IsSlot(r.p0) && r.p0 >= FirstLiteralSlot);
        return;
    }
    const int16_t p[4] = {r.p0, r.p1, r.p2, r.p3};
    const CommandRule& rule = rules[r.code];
    // If is checked apart because p3 decides what p0 and p2 are: 0 for numbers, 1 for text slots.
    // p1 indexes the six comparison operators.
    if (r.code == int16_t(Command::If)) {
        Require(r.p1 >= 0 && r.p1 <= 5);
        Require(r.p3 == 0 || r.p3 == 1);
        bool numeric = r.p3 == 0;
        Require(numeric ? IsNumericOperand(r.p0) && IsNumericOperand(r.p2) : IsSlot(r.p0) && IsSlot(r.p2));
        return;
    }
    size_t kinds = strcmp(rule.kinds, "w") == 0 ? 0 : strlen(rule.kinds);
    // minTokens counts the command word too: with 2, operand 0 is required and operand 1 may be
    // -1.
    int required = rule.minTokens - 1;
    for (size_t i = 0; i < 4; ++i) {
        if (i < kinds) Require(Fits(rule.kinds[i], p[i], int(i) >= required));
        else Require(p[i] == -1);
    }
}

} // namespace

// The code indexes the table directly, so it must be from 0 to CommandCount - 1.
const CommandRule& RuleOf(int code) { return rules[code]; }

void CheckWorkArea() {
    WorkArea* w = workArea;
    Require(w->recordCount >= 0 && w->recordCount <= MaxRecords);
    Require(w->slotCount >= FirstLiteralSlot && w->slotCount <= MaxSlots);
    Require(w->poolUsed <= PoolSize && w->poolBytes <= size_t(PoolRoom));
    for (int i = 0; i < VarCount; ++i) {
        Require(w->slots[i] == w->vars[i]);
        CheckText(w->vars[i], TextSize);
        CheckText(w->savedVars[i], TextSize);
        // A text measures at most 255, as CP932 counts it, in either encoding.
        Require(MeasureBytes(w->vars[i], strlen(w->vars[i])) <= size_t(MaxTextLength));
    }
    Require(w->nums[0] == 0);
    for (int i = 1; i < VarCount; ++i) Require(w->nums[i] >= 0);
    for (int i = FirstLiteralSlot; i < w->slotCount; ++i) {
        const char* s = w->slots[i];
        // This has to hold before the length below is taken: it keeps that length above zero and
        // ends the scan at the last used pool byte.
        Require(s >= w->pool && s < w->pool + w->poolBytes);
        CheckText(s, size_t(w->pool + w->poolBytes - s));
    }
    CheckText(w->scriptPath, TextSize);
    CheckText(w->waitCaption, TextSize);
    Require(w->ifDepth <= IfStackSize && w->gosubDepth <= GosubStackSize);
    Require(w->menuCount <= MaxMenuItems);
    // Records come last because IsSlot relies on slotCount, whose range is checked above.
    for (int i = 0; i < w->recordCount; ++i) CheckRecord(w->records[i]);
}

} // namespace vk::fuzz
