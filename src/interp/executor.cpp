// The step frame: fetch the record at pc, dispatch on its code, advance pc.
#include "interp/executor.h"

#include <cstring>

#include "commands/timecmd.h"
#include "compiler/compiler.h"
#include "dialogs/dialogs.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "dialogs/texts.h"

namespace vk {

uint64_t stepCount = 0;

// The channels are closed first, so that a run whose lines did not reach
// their files never ends as a success.
int16_t ExecStop(const ScriptRecord& r) {
    if (CloseChannelsAtEnd() != StepContinue) return StepStop;
    switch (r.p0) {
    case 1:
        return StepQuit;
    case 2:
        return StepStop;
    default:
        frontend::ShowBox(Text(TextId::FinishedNormally), frontend::BoxIcon::Information);
        return StepStop;
    }
}

namespace {

// One step; ExecuteStep and the loop of ExecuteSteps share it, the latter
// with it inlined so that a run of steps pays no call per step.
[[gnu::always_inline]] inline int16_t Step() {
    WorkArea& wa = *workArea;
    ++stepCount;
    if (wa.pc >= wa.recordCount) {
        frontend::ShowBox(Text(TextId::EndWithoutStop), frontend::BoxIcon::Stop);
        return StepStop;
    }
    const ScriptRecord& r = wa.records[wa.pc];
    int16_t result = StepNext;
    switch (static_cast<Command>(r.code)) {
#define COMMAND(code, name, word, minTokens, maxTokens, kinds, handler, argument) \
    case Command::name: result = CallHandler(handler, r, argument); break;
#include "compiler/commands.def"
#undef COMMAND
    }
    if (result == StepNext) {
        ++wa.pc;
    } else if (result != StepJumped) {
        return result;
    }
    return StepContinue;
}

} // namespace

int16_t ExecuteStep() { return Step(); }

int16_t ReportLineError(const char* message) {
    int16_t line = int16_t(workArea->pc + 1);
    if (scriptErrorHook != nullptr) scriptErrorHook(workArea->scriptPath, line, message);
    ShowLineError(message, line);
    return StepStop;
}

namespace {

// The step loop's own forms of the commonest records. Each does exactly
// what its handler does when the step succeeds; every other case (an
// error, a scan not yet made, a full if-stack, any other command) is left
// to Step, which runs the record's handler as if nothing had been decoded.
enum FastKind : uint8_t {
    FastUnknown, // not decoded since the load
    FastSlow,    // always through Step
    FastNop,     // @rem, @label, @loop and the other lines a step passes over
    FastCopy,    // @numN = a
    FastAdd,     // @numN = a + b, and so on
    FastSub,
    FastMul,
    FastDiv,
    FastIfEq,    // @if with numeric operands, by operator (== != < > <= >=)
    FastIfNe,
    FastIfLt,
    FastIfGt,
    FastIfLe,
    FastIfGe,
    FastEndif,
    FastEndLoop,
};

// Points *to at what a numeric operand reads: its literal (kept in
// *literal) or its variable. False for an encoding outside the table.
bool DecodeOperand(NumericOperand v, const int16_t** to, int16_t* literal) {
    if (v >= 0) {
        *literal = v;
        *to = literal;
        return true;
    }
    int n = v / -10; // as OperandValue reads it
    if (n >= VarCount) {
        return false;
    }
    *to = &workArea->nums[n];
    return true;
}

uint8_t DecodeAssign(const ScriptRecord& r, FastStep& f) {
    const AssignForm& form = AssignFormOf(r.p0);
    if (form.kind != AssignNumberForm || !form.cached) {
        return FastSlow;
    }
    WorkArea& wa = *workArea;
    f.target = &wa.nums[form.target];
    f.aValue = form.a;
    f.bValue = form.b;
    f.a = form.aVar >= 0 ? &wa.nums[form.aVar] : &f.aValue;
    f.b = form.op != 0 && form.bVar >= 0 ? &wa.nums[form.bVar] : &f.bValue;
    switch (form.op) {
    case 0: return FastCopy;
    case '+': return FastAdd;
    case '-': return FastSub;
    case '*': return FastMul;
    case '/': return FastDiv;
    default: return FastSlow;
    }
}

uint8_t DecodeIf(const ScriptRecord& r, FastStep& f) {
    if (r.p3 != 0 || r.p1 < 0 || r.p1 > 5 || !DecodeOperand(r.p0, &f.a, &f.aValue) ||
        !DecodeOperand(r.p2, &f.b, &f.bValue)) {
        return FastSlow;
    }
    return uint8_t(FastIfEq + r.p1);
}

// Decodes the record at pc when it first runs since the load (so that an
// assignment line is taken apart exactly when its handler would do it).
[[gnu::noinline]] uint8_t Decode(int16_t pc) {
    WorkArea& wa = *workArea;
    const ScriptRecord& r = wa.records[pc];
    FastStep& f = wa.fastSteps[pc];
    f.level = r.level;
    uint8_t kind = r.code >= 0 && r.code < CommandCount && CommandIsInert[r.code] ? FastNop : FastSlow;
    switch (static_cast<Command>(r.code)) {
    case Command::Assign: kind = DecodeAssign(r, f); break;
    case Command::If: kind = DecodeIf(r, f); break;
    case Command::Endif: kind = FastEndif; break;
    case Command::EndLoop: kind = FastEndLoop; break;
    default: break;
    }
    wa.fastKinds[pc] = kind;
    return kind;
}

// Stores a numeric result as the assignment does: a negative one as 0.
inline void Store(int16_t* target, int16_t value) { *target = value > 0 ? value : 0; }

} // namespace

// Runs the records in their fast forms where it can, with pc and the count
// of steps kept in registers (a fast step reads neither); both are written
// back before a step goes through Step and when the loop hands back.
int16_t ExecuteSteps(const uint16_t* running, int16_t* lastPc) {
    WorkArea& wa = *workArea;
    CheckDerived();
    // Record indexes as unsigned: a pc outside 0..recordCount-1 (the end
    // of the script) fails the one comparison and goes through Step.
    uint32_t pc = uint16_t(wa.pc);
    uint32_t count = uint16_t(wa.recordCount);
    uint64_t steps = 0; // fast steps not yet added to stepCount
    // With a message already hinted at (or the run stopped), the loop hands
    // back after one step, as the run loop would have looked before the next.
    const bool lookEveryStep = frontend::messageHint.load(std::memory_order_relaxed) != 0 || *running != 1;
    uint32_t at;
    int16_t result;
    for (;;) {
        at = pc;
        if (at < count) {
            const FastStep& f = wa.fastSteps[at];
            int a;
            int b;
            switch (wa.fastKinds[at]) {
            case FastUnknown: Decode(int16_t(at)); continue;
            case FastNop: pc = at + 1; goto forward;
            case FastCopy:
                a = *f.a;
                if (a == -1) break; // a faulty operand: the handler reports it
                Store(f.target, int16_t(a));
                pc = at + 1;
                goto forward;
            case FastAdd:
                a = *f.a;
                b = *f.b;
                if (a == -1 || b == -1) break;
                Store(f.target, int16_t(a + b));
                pc = at + 1;
                goto forward;
            case FastSub:
                a = *f.a;
                b = *f.b;
                if (a == -1 || b == -1) break;
                Store(f.target, a > b ? int16_t(a - b) : 0);
                pc = at + 1;
                goto forward;
            case FastMul:
                a = *f.a;
                b = *f.b;
                if (a == -1 || b == -1) break;
                Store(f.target, int16_t(uint16_t(a * b)));
                pc = at + 1;
                goto forward;
            case FastDiv:
                a = *f.a;
                b = *f.b;
                if (a == -1 || b == -1 || b == 0) break;
                Store(f.target, int16_t(a / b));
                pc = at + 1;
                goto forward;
            case FastIfEq: if (*f.a == *f.b) goto holds; goto fails;
            case FastIfNe: if (*f.a != *f.b) goto holds; goto fails;
            case FastIfLt: if (*f.a < *f.b) goto holds; goto fails;
            case FastIfGt: if (*f.a > *f.b) goto holds; goto fails;
            case FastIfLe: if (*f.a <= *f.b) goto holds; goto fails;
            case FastIfGe: if (*f.a >= *f.b) goto holds; goto fails;
            case FastEndif: {
                uint16_t depth = wa.ifDepth;
                uint16_t floor = wa.gosubDepth > 0 ? wa.gosubIfDepth[wa.gosubDepth - 1] : 0;
                // Its own block closes; an enclosing block's entry stays.
                if (depth > floor && wa.ifStack[depth - 1] == f.level) {
                    wa.ifDepth = uint16_t(depth - 1);
                }
                pc = at + 1;
                goto forward;
            }
            case FastEndLoop:
                if (wa.scanTargets[at] == 0) break; // the first scan is the handler's
                pc = uint16_t(wa.scanTargets[at]);
                goto stepped;
            default: break;
            }
            goto slow;
        holds: {
            uint16_t depth = wa.ifDepth;
            if (depth >= IfStackSize) goto slow; // the handler reports it
            wa.ifStack[depth] = f.level;
            wa.ifDepth = uint16_t(depth + 1);
            pc = at + 1;
            goto forward;
        }
        fails:
            if (wa.scanTargets[at] == 0) goto slow; // the first scan is the handler's
            pc = uint16_t(wa.scanTargets[at]); // past its @endif or @else: forward
            goto forward;
        }
    slow:
        wa.pc = int16_t(at);
        stepCount += steps;
        steps = 0;
        result = Step();
        CheckDerived(); // a step may have loaded another script
        pc = uint16_t(wa.pc);
        count = uint16_t(wa.recordCount);
        if (result != StepContinue) break;
        goto check;
    forward:
        // A step that moves forward is followed by another without a look:
        // the script's end or a step back (a loop, a jump) comes within
        // MaxRecords steps, and every slow step looks.
        ++steps;
        if (!lookEveryStep) continue;
        goto check;
    stepped:
        ++steps;
    check:
        if (*running != 1 || frontend::messageHint.load(std::memory_order_relaxed) != 0) {
            result = StepContinue;
            break;
        }
    }
    wa.pc = int16_t(pc);
    stepCount += steps;
    *lastPc = int16_t(at);
    return result;
}

void ResetRun(const char* argument) {
    WorkArea& wa = *workArea;
    wa.ifDepth = 0;
    wa.gosubDepth = 0;
    wa.pc = 0;
    wa.timeStart = CurrentCalendarTime();
    for (int c = 0; c < ChannelCount; ++c) {
        wa.channelOpen[c] = 0;
    }
    channelWriteLost = 0;
    for (int i = 0; i < VarCount; ++i) {
        wa.vars[i][0] = '\0';
        wa.savedVars[i][0] = '\0';
    }
    for (int i = 0; i < VarCount; ++i) {
        wa.nums[i] = 0;
    }
    SetVar(0, argument);
}

void ForgetDerived() {
    WorkArea& wa = *workArea;
    memset(wa.scanTargets, 0, sizeof wa.scanTargets);
    memset(wa.fastKinds, 0, sizeof wa.fastKinds);
    for (AssignForm& f : wa.assignForms) {
        f.cached = 0;
    }
    wa.assignLiteralsUsed = 0;
    wa.derivedGeneration = loadGeneration;
}

bool FindLabel(const char* name) {
    WorkArea& wa = *workArea;
    for (wa.pc = 0; wa.pc < wa.recordCount; ++wa.pc) {
        const ScriptRecord& r = wa.records[wa.pc];
        if (r.code == int16_t(Command::Label) && CompareTexts(name, 0, SlotText(r.p0)) == -1) {
            return true;
        }
    }
    return false;
}

void SetVar(int n, const char* text) {
    size_t length = strnlen(text, MaxTextLength);
    // The source may lie inside the variable itself (a shifted or cut text).
    memmove(workArea->vars[n], text, length);
    workArea->vars[n][length] = '\0';
}

} // namespace vk
