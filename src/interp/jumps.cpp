// @goto, @gosub, @return, @endloop and @break: run-time scans over the records.
#include "compiler/compiler.h"
#include "interp/executor.h"
#include "interp/handlers.h"
#include "interp/interp.h"
#include "common/texts.h"

namespace vk {

bool PushGosub() {
    WorkArea& wa = *workArea;
    if (wa.gosubDepth >= GosubStackSize) {
        return false;
    }
    wa.gosubIfDepth[wa.gosubDepth] = wa.ifDepth;
    wa.gosubReturn[wa.gosubDepth] = wa.pc;
    ++wa.gosubDepth;
    return true;
}

void ReturnFromGosub() {
    WorkArea& wa = *workArea;
    if (wa.gosubDepth == 0) {
        // No call to return to: the frame's increment moves past the last
        // record, and the next step ends the run with the end-of-script box.
        wa.pc = wa.recordCount;
        wa.ifDepth = 0;
        return;
    }
    DropFrameIfs();
    wa.pc = wa.gosubReturn[wa.gosubDepth - 1];
    --wa.gosubDepth;
}

bool JumpToLabel(int16_t at, const char* name) {
    WorkArea& wa = *workArea;
    int16_t target = wa.targets[at];
    bool found = target == SearchAtRunTime ? FindLabel(name) : target != NoTarget;
    wa.pc = found ? (target == SearchAtRunTime ? wa.pc : target) : at;
    return found;
}

int16_t ExecGoto(const ScriptRecord& r) {
    DropFrameIfs();
    if (!JumpToLabel(workArea->pc, SlotText(r.p0))) {
        return ReportLineError(Text(TextId::GotoNoLabel));
    }
    return StepNext;
}

int16_t ExecGosub(const ScriptRecord& r) {
    if (!PushGosub()) {
        return ReportLineError(Text(TextId::GosubTooDeep));
    }
    if (!JumpToLabel(workArea->pc, SlotText(r.p0))) {
        return ReportLineError(Text(TextId::GosubNoLabel));
    }
    return StepNext;
}

int16_t ExecReturn(const ScriptRecord& /*r*/) {
    ReturnFromGosub();
    return StepNext;
}

// Back to the nearest @loop above; the frame steps past it. Without one
// the error names the @endloop's own line.
int16_t ExecEndLoop(const ScriptRecord& /*r*/) {
    WorkArea& wa = *workArea;
    int16_t loop = wa.targets[wa.pc];
    if (loop == NoTarget) {
        return ReportLineError(Text(TextId::EndloopNoLoop));
    }
    wa.pc = loop;
    return StepNext;
}

// On past the nearest @endloop below. Without one the error names the
// @break's own line.
int16_t ExecBreak(const ScriptRecord& /*r*/) {
    WorkArea& wa = *workArea;
    int16_t end = wa.targets[wa.pc];
    if (end == NoTarget) {
        return ReportLineError(Text(TextId::BreakNoEndloop));
    }
    wa.pc = end;
    // Close the blocks opened inside the loop; the first entry of a block
    // around the loop goes back.
    uint16_t loopLevel = wa.records[wa.pc].level;
    while (IfOpenInFrame()) {
        uint16_t level = PopIf();
        if (level <= loopLevel) {
            PushIf(level);
            break;
        }
    }
    return StepNext;
}

} // namespace vk
