// Assignment lines, run from the forms the load took them apart into
// (compiler/assignform.cpp): a text form joins its parts, a numeric form
// computes in 16 bits and stores 0 for a negative result.
#include <cstring>

#include "compiler/compiler.h"
#include "dialogs/texts.h"
#include "interp/handlers.h"
#include "interp/interp.h"

namespace vk {

namespace {

// A form not kept: built over the token table and run once.
AssignForm Scratch() {
    AssignForm f{};
    f.aVar = f.bVar = -1;
    f.pieces = workArea->scratchPieces;
    return f;
}

int RunText(const AssignForm& f) {
    WorkArea& wa = *workArea;
    char result[TextSize];
    size_t used = 0;
    for (int i = 0; i < f.pieceCount && used < MaxTextLength; ++i) {
        const AssignPiece& p = f.pieces[i];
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

inline int RunNumber(const AssignForm& f) {
    int16_t* nums = workArea->nums;
    int a = f.aVar >= 0 ? nums[f.aVar] : f.a;
    int b = f.op == 0 ? 0 : (f.bVar >= 0 ? nums[f.bVar] : f.b);
    return ComputeNumber(f.op, a, b, &nums[f.target]) ? 1 : 0;
}

int Run(const AssignForm& f) {
    switch (f.kind) {
    case FormText: return RunText(f);
    case FormNumber: return RunNumber(f);
    default: return 0;
    }
}

} // namespace

int EvaluateAssignment(int n) {
    AssignForm scratch = Scratch();
    BuildAssignForm(n, &scratch);
    return Run(scratch);
}

int AssignText(int n, int digit) {
    AssignForm scratch = Scratch();
    BuildTextForm(n, digit, &scratch);
    return Run(scratch);
}

int AssignNumber(int n, int digit) {
    AssignForm scratch = Scratch();
    BuildNumberForm(n, digit, &scratch);
    return Run(scratch);
}

int16_t ExecAssign(const ScriptRecord& r) {
    const AssignForm& f = workArea->assignForms[r.p0];
    // A form the load could not keep (never, as its store holds the pool)
    // is read from the line's tokens.
    int done = f.kept ? Run(f) : EvaluateAssignment(Tokenize(SlotText(r.p0)));
    if (!done) {
        return ReportLineError(Text(TextId::BadExpression));
    }
    return StepNext;
}

} // namespace vk
