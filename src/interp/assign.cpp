// Assignment lines, run from the forms the load took them apart into
// (compiler/assignform.cpp): a text form joins its parts, a numeric form
// computes in 16 bits and stores 0 for a negative result.
#include <cstring>

#include "common/encoding.h"
#include "compiler/compiler.h"
#include "common/texts.h"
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
    // A longer result is cut to 255 bytes; a UTF-8 one is joined in the
    // room of its bytes and then cut to a measure of 255.
    size_t room = scriptEncoding == ScriptEncoding::Cp932 ? size_t(MaxTextLength) : size_t(TextSize - 1);
    size_t used = 0;
    for (int i = 0; i < f.pieceCount && used < room; ++i) {
        const AssignPiece& p = f.pieces[i];
        const char* text = p.var >= 0 ? wa.vars[p.var] : f.base + p.offset;
        size_t length = p.var >= 0 ? strlen(text) : p.length;
        if (length > room - used) {
            length = room - used;
        }
        memcpy(result + used, text, length);
        used += length;
    }
    if (used > size_t(MaxTextLength) && scriptEncoding == ScriptEncoding::Utf8) {
        result[used] = '\0';
        used = MeasuredCut(result, MaxTextLength);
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
