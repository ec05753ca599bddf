// The step frame: fetch the record at pc, dispatch on its code, advance pc.
#include "interp/executor.h"

#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "common/encoding.h"
#include "compiler/compiler.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "frontend/dialogs.h"
#include "frontend/window.h"
#include "platform/clock.h"
#include "common/texts.h"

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
    AssertStepInvariants();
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
    if (result != StepNext) return result;
    ++wa.pc;
    return StepContinue;
}

} // namespace

int16_t ExecuteStep() { return Step(); }

int16_t ReportLineError(const char* message, const char* reason) {
    int16_t line = int16_t(workArea->pc + 1);
    if (scriptErrorHook != nullptr) {
        if (reason == nullptr || reason[0] == '\0') {
            scriptErrorHook(workArea->scriptPath, line, message);
        } else {
            char joined[3 * TextSize];
            snprintf(joined, sizeof joined, "%s (%s)", message, reason);
            scriptErrorHook(workArea->scriptPath, line, joined);
        }
    }
    ShowLineError(message, line, reason);
    return StepStop;
}

namespace {

// The fast loop. The records run in their decoded forms (FastStep), with
// the entry of the record and the count of fast steps kept in registers
// (a fast step reads neither pc nor stepCount); pc and the count are
// written back before a step goes through Step and when the loop ends.
//
// Each kind's case is written once, from its row of fastkinds.def, behind
// VK_CASE and VK_NEXT. With threaded dispatch (GNU compilers) every fast
// step ends with a jump of its own to the code of the next record's kind,
// kept in its entry, so that the processor learns where each kind goes
// next; otherwise the cases are those of a switch that every step goes
// back to. A failing @if goes past its block within its own step.
//
// OneStep: the loop takes a single step, fast or through Step, and hands
// back; otherwise it goes on until a step through Step ends the run, stops
// it or leaves the hint set, or a step back (an @endloop) finds the hint set.
// The entries keep the code of the loop that goes on; the one-step loop
// finds its own by the kind. Called with running null, the loop that goes
// on gives the table of its code (fastKindCode) and returns.
template <bool OneStep> int16_t RunSteps(const uint16_t* running, int16_t* lastPc) {
#if VELKOR_THREADED_DISPATCH
    static const intptr_t code[] = {
#define VK_FAST_KIND(name, jumps, twin, form, op) static_cast<char*>(&&Case##name) - static_cast<char*>(&&CaseSlow),
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
    };
    static_assert(sizeof code / sizeof code[0] == FastKindCount, "a label for every kind");
    if (!OneStep && running == nullptr) {
        fastKindCode = code;
        return StepContinue;
    }
#endif
    WorkArea& wa = *workArea;
    // Record indexes as unsigned: a pc outside 0..recordCount-1 (the end
    // of the script) fails the one comparison and goes through Step.
    uint32_t pc = uint16_t(wa.pc);
    uint32_t count = uint16_t(wa.recordCount);
    uint64_t steps = 0; // fast steps not yet added to stepCount
    FastStep* const fast = wa.fastSteps;
    uint32_t at; // the record of the step under way
    const FastStep* f;
    int16_t result;
#if VELKOR_THREADED_DISPATCH
    VK_ASSERT(OneStep || fastKindCode == code);
    VK_ASSERT(count == 0 || fast[count].code == fastKindCode[FastSlow]);
#define VK_DISPATCH() goto*(static_cast<char*>(&&CaseSlow) + (OneStep ? code[f->kind] : f->code))
#define VK_SWITCH(kind) VK_DISPATCH();
#define VK_CASE(name) Case##name:
#else
#define VK_DISPATCH() goto dispatch
#define VK_SWITCH(kind) switch (FastKind(kind))
#define VK_CASE(name) case Fast##name:
#endif
    VK_ASSERT(fast[count].kind == FastSlow);
    VK_ASSERT(wa.ifDepth <= IfStackSize && wa.gosubDepth <= GosubStackSize);
    // The record at pc, through its kind's code; the end of the script
    // goes through Step.
#define VK_AT_PC()                                                                                           \
    do {                                                                                                     \
        at = pc;                                                                                             \
        if (at >= count) goto slowAt;                                                                        \
        f = &fast[at];                                                                                       \
        VK_DISPATCH();                                                                                       \
    } while (0)
    // After a fast step the next entry is the one after it or the one its
    // jump names, never past the entry after the last record, which goes
    // through Step: the entry's own code follows without a check. A step
    // that moves forward is followed by another without a look: the
    // script's end or a step back (a loop, a jump) comes within MaxRecords
    // steps, and every step through Step looks.
#define VK_NEXT_AT(entry)                                                                                    \
    do {                                                                                                     \
        f = (entry);                                                                                         \
        ++steps;                                                                                             \
        if (OneStep) goto handBack;                                                                          \
        VK_DISPATCH();                                                                                       \
    } while (0)
#define VK_NEXT() VK_NEXT_AT(f + 1)
    // The bodies of the forms, one a form. An assignment that cannot store
    // (a faulty operand, no quotient) and a block that cannot open go
    // through Step, whose handler reports it.
#define VK_FORM_Slow(op) goto slow;
#define VK_FORM_Pass(op) VK_NEXT();
#define VK_FORM_Compute(op)                                                                                  \
    if (!ComputeNumber(op, *f->a, *f->b, f->target)) goto slow;                                              \
    VK_NEXT();
#define VK_FORM_ComputeLiteral(op)                                                                           \
    if (!ComputeNumber(op, *f->a, f->bValue, f->target)) goto slow;                                          \
    VK_NEXT();
#define VK_FORM_Test(op)                                                                                     \
    if (*f->a op *f->b) goto holds;                                                                          \
    VK_NEXT_AT(f->jump); /* past its @endif or @else: forward */
#define VK_FORM_TestLiteral(op)                                                                              \
    if (*f->a op f->bValue) goto holds;                                                                      \
    VK_NEXT_AT(f->jump);
#define VK_FORM_CloseBlock(op)                                                                               \
    CloseIfBlock(wa, f->level);                                                                              \
    VK_NEXT();
#define VK_FORM_Piece(op)                                                                                    \
    CutPiece(f->text, *f->a, *f->b, f->var);                                                                 \
    VK_NEXT();
    // A step back looks at the hint: a fast step changes no flag, running
    // changes only in a handler or a message it dispatched (looked at after
    // every step through Step), and a signal sets the hint.
#define VK_FORM_Repeat(op)                                                                                   \
    at = uint32_t(f - fast);                                                                                 \
    f = f->jump;                                                                                             \
    ++steps;                                                                                                 \
    if (OneStep || frontend::messageHint.load(std::memory_order_relaxed) != 0) goto handBack;                \
    VK_DISPATCH();

    at = pc;
    if (at >= count) goto slowAt;
    f = &fast[at];
#if !VELKOR_THREADED_DISPATCH
dispatch:
#endif
    VK_SWITCH(f->kind) {
#define VK_FAST_KIND(name, jumps, twin, form, op) VK_CASE(name) VK_FORM_##form(op)
#include "compiler/fastkinds.def"
#undef VK_FAST_KIND
    }
holds:
    if (!OpenIfBlock(wa, f->level)) goto slow;
    VK_NEXT();
slow:
    at = uint32_t(f - fast);
slowAt:
    wa.pc = int16_t(at);
    stepCount += steps;
    steps = 0;
    result = Step();
    pc = uint16_t(wa.pc);
    count = uint16_t(wa.recordCount);
    // Only a step through its handler (or a message it dispatched) can end
    // the run. A step that loaded another script left its records decoded.
    if (OneStep || result != StepContinue || *running != 1) goto done;
    if (frontend::messageHint.load(std::memory_order_relaxed) == 0) VK_AT_PC();
    goto done;
handBack:
    pc = uint32_t(f - fast);
    result = StepContinue;
done:
#undef VK_FORM_Slow
#undef VK_FORM_Pass
#undef VK_FORM_Compute
#undef VK_FORM_ComputeLiteral
#undef VK_FORM_Test
#undef VK_FORM_TestLiteral
#undef VK_FORM_CloseBlock
#undef VK_FORM_Repeat
#undef VK_FORM_Piece
#undef VK_NEXT
#undef VK_NEXT_AT
#undef VK_AT_PC
#undef VK_CASE
#undef VK_SWITCH
#undef VK_DISPATCH
    wa.pc = int16_t(pc);
    stepCount += steps;
    *lastPc = int16_t(at);
    VK_ASSERT(wa.fastSteps[uint16_t(wa.recordCount)].kind == FastSlow);
    VK_ASSERT(wa.ifDepth <= IfStackSize && wa.gosubDepth <= GosubStackSize);
    return result;
}

#if VELKOR_THREADED_DISPATCH
[[maybe_unused]] const int16_t codeGiven = RunSteps<false>(nullptr, nullptr);
#endif

} // namespace

int16_t ExecuteSteps(const uint16_t* running, int16_t* lastPc) {
    // With a message already hinted at (or the run stopped), one step, as
    // the run loop would have looked before the next. Neither changes
    // during fast steps but for a signal setting the hint, which the next
    // step back (or step through Step) sees.
    if (frontend::messageHint.load(std::memory_order_relaxed) != 0 || *running != 1) {
        return RunSteps<true>(running, lastPc);
    }
    return RunSteps<false>(running, lastPc);
}

void ResetRun(const char* argument) {
    WorkArea& wa = *workArea;
    wa.ifDepth = 0;
    wa.gosubDepth = 0;
    wa.pc = 0;
    wa.timeStart = platform::CurrentCalendarTime();
    for (int c = 0; c < ChannelCount; ++c) {
        wa.channelOpen[c] = 0;
    }
    channelWriteLost = 0;
    // Only a text that is not empty is cleared: the two tables span several
    // pages, and a store into a page that the WorkArea has not used yet
    // (at the first run, most of them) costs the process a fresh page.
    for (int i = 0; i < VarCount; ++i) {
        if (wa.vars[i][0] != '\0') wa.vars[i][0] = '\0';
    }
    // The save area is looked at only when a save has used it.
    if (wa.savedVarsUsed != 0) {
        for (int i = 0; i < VarCount; ++i) {
            if (wa.savedVars[i][0] != '\0') wa.savedVars[i][0] = '\0';
        }
        wa.savedVarsUsed = 0;
    }
    for (int i = 0; i < VarCount; ++i) {
        wa.nums[i] = 0;
    }
    SetVar(0, argument);
    AssertWorkAreaInvariants();
}

bool FindLabel(const char* name) {
    WorkArea& wa = *workArea;
    for (wa.pc = 0; wa.pc < wa.recordCount; ++wa.pc) {
        const ScriptRecord& r = wa.records[wa.pc];
        if (r.code == int16_t(Command::Label) && CompareTexts(name, 0, SlotText(r.p0)) == Holds) {
            return true;
        }
    }
    return false;
}

void SetVar(int n, const char* text) {
    // The source may lie inside the variable itself (a shifted or cut text).
    CopyText(workArea->vars[n], text);
}

} // namespace vk
