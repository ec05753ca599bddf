// The step frame: fetch the record at pc, dispatch on its code, advance pc.
#include "interp/executor.h"

#include <cstring>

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

int16_t ReportLineError(const char* message) {
    int16_t line = int16_t(workArea->pc + 1);
    if (scriptErrorHook != nullptr) scriptErrorHook(workArea->scriptPath, line, message);
    ShowLineError(message, line);
    return StepStop;
}

// Runs the records in their fast forms where it can, with the entry of the
// record and the count of steps kept in registers (a fast step reads
// neither pc nor the count); pc and the count are written back before a
// step goes through Step and when the loop hands back.
//
// The dispatch is threaded: every fast step ends with the jump to the code
// of the next record's kind, kept in its entry, so that each kind has a
// jump of its own and the processor learns where each one goes (a switch
// has one jump for all). A failing @if jumps past its block in the same
// step.
int16_t ExecuteSteps(const uint16_t* running, int16_t* lastPc) {
    WorkArea& wa = *workArea;
    // Record indexes as unsigned: a pc outside 0..recordCount-1 (the end
    // of the script) fails the one comparison and goes through Step.
    uint32_t pc = uint16_t(wa.pc);
    uint32_t count = uint16_t(wa.recordCount);
    uint64_t steps = 0; // fast steps not yet added to stepCount
    FastStep* const fast = wa.fastSteps;
    // With a message already hinted at (or the run stopped), the loop hands
    // back after one step, as the run loop would have looked before the next.
    // Neither changes during fast steps but for a signal setting the hint,
    // which the next step back (or slow step) sees.
    const bool lookEveryStep = frontend::messageHint.load(std::memory_order_relaxed) != 0 || *running != 1;
    static const void* const code[] = {&&slow,  &&nop,  &&copy, &&add,  &&sub,  &&mul,   &&div,    &&ifEq,
                                       &&ifNe,  &&ifLt, &&ifGt, &&ifLe, &&ifGe, &&endif, &&endLoop,
                                       &&addLiteral, &&ifEqLiteral, &&ifNeLiteral, &&ifLtLiteral,
                                       &&ifGtLiteral, &&ifLeLiteral, &&ifGeLiteral};
    static_assert(sizeof code / sizeof code[0] == FastIfGeLiteral + 1, "a label for every kind");
    uint32_t at;
    const FastStep* f;
    const FastStep* last;
    int16_t result;
    if (lookEveryStep) {
        // One step, as the run loop takes it, and back.
        at = pc;
        result = Step();
        *lastPc = int16_t(at);
        return result;
    }
    if (wa.fastCodeReady == 0) {
        // The records of a new load: each entry gets its kind's code (the
        // one past the last record FastSlow's).
        for (uint32_t i = 0; i <= count; ++i) fast[i].code = code[wa.fastKinds[i]];
        wa.fastCodeReady = 1;
    }
    // The next record by pc, through its kind's code (the end of the script
    // through Step).
#define VK_NEXT_STEP()                                                                                       \
    do {                                                                                                     \
        at = pc;                                                                                             \
        if (at >= count) goto slowAt;                                                                        \
        f = &fast[at];                                                                                       \
        goto* f->code;                                                                                       \
    } while (0)
    // After a fast step the next entry is the one after it or the one its
    // jump names, never past the entry after the last record, whose code
    // is Step's: the entry's own code follows without a check. A step that
    // moves forward is followed by another without a look: the script's
    // end or a step back (a loop, a jump) comes within MaxRecords steps,
    // and every slow step looks.
#define VK_FORWARD_TO(entry)                                                                                 \
    do {                                                                                                     \
        f = (entry);                                                                                         \
        ++steps;                                                                                             \
        goto* f->code;                                                                                       \
    } while (0)
#define VK_FORWARD() VK_FORWARD_TO(f + 1)
    VK_NEXT_STEP();
nop:
    VK_FORWARD();
    // An assignment that cannot store (a faulty operand, no quotient) goes
    // to its handler, which reports it.
copy:
    if (!ComputeNumber(0, *f->a, 0, f->target)) goto slow;
    VK_FORWARD();
add:
    if (!ComputeNumber('+', *f->a, *f->b, f->target)) goto slow;
    VK_FORWARD();
sub:
    if (!ComputeNumber('-', *f->a, *f->b, f->target)) goto slow;
    VK_FORWARD();
mul:
    if (!ComputeNumber('*', *f->a, *f->b, f->target)) goto slow;
    VK_FORWARD();
div:
    if (!ComputeNumber('/', *f->a, *f->b, f->target)) goto slow;
    VK_FORWARD();
addLiteral:
    if (!ComputeNumber('+', *f->a, f->bValue, f->target)) goto slow;
    VK_FORWARD();
ifEqLiteral:
    if (*f->a == f->bValue) goto holds;
    goto fails;
ifNeLiteral:
    if (*f->a != f->bValue) goto holds;
    goto fails;
ifLtLiteral:
    if (*f->a < f->bValue) goto holds;
    goto fails;
ifGtLiteral:
    if (*f->a > f->bValue) goto holds;
    goto fails;
ifLeLiteral:
    if (*f->a <= f->bValue) goto holds;
    goto fails;
ifGeLiteral:
    if (*f->a >= f->bValue) goto holds;
    goto fails;
ifEq:
    if (*f->a == *f->b) goto holds;
    goto fails;
ifNe:
    if (*f->a != *f->b) goto holds;
    goto fails;
ifLt:
    if (*f->a < *f->b) goto holds;
    goto fails;
ifGt:
    if (*f->a > *f->b) goto holds;
    goto fails;
ifLe:
    if (*f->a <= *f->b) goto holds;
    goto fails;
ifGe:
    if (*f->a >= *f->b) goto holds;
    goto fails;
endif:
    CloseIfBlock(wa, f->level);
    VK_FORWARD();
endLoop:
    last = f;
    f = f->jump;
    ++steps;
    if (frontend::messageHint.load(std::memory_order_relaxed) != 0) {
        at = uint32_t(last - fast);
        pc = uint32_t(f - fast);
        goto handBack;
    }
    goto* f->code;
holds:
    if (!OpenIfBlock(wa, f->level)) goto slow; // the handler reports it
    VK_FORWARD();
fails:
    VK_FORWARD_TO(f->jump); // past its @endif or @else: forward
slow:
    at = uint32_t(f - fast);
slowAt:
    wa.pc = int16_t(at);
    stepCount += steps;
    steps = 0;
    result = Step();
    pc = uint16_t(wa.pc);
    count = uint16_t(wa.recordCount);
    if (result != StepContinue) goto done;
    // Only a step through its handler (or a message it dispatched) can end
    // the run; a fast step changes no flag, and a signal sets the hint. A
    // step that loaded another script hands back, so that the next call
    // fills the new records' entries.
    if (*running != 1 || wa.fastCodeReady == 0) goto done;
    if (frontend::messageHint.load(std::memory_order_relaxed) == 0) VK_NEXT_STEP();
handBack:
    result = StepContinue;
#undef VK_FORWARD
#undef VK_FORWARD_TO
#undef VK_NEXT_STEP
done:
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
